#include "app/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app_context/context.h"
#include "app_core/assembly.h"
#include "app_shell/single_instance.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace app {

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Ends the process at once: running tasks (a print, the LAN bus) end with
// it, as nothing waits for them.
[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

// A fatal stop: the message on standard error, and the exit code of a
// program that stopped on an error it cannot go past.
[[noreturn]] void fatal(const std::string& message) {
  std::cerr << message << '\n';
  end_process(101);
}

struct ContextBuild {
  app_context::UpdaterSettings updater;
  std::optional<app_context::AppContext> context = {};
  std::string panic = {};
};

void* build_context(void* data) {
  auto* build = static_cast<ContextBuild*>(data);
  try {
    build->context = app_context::build_app_context(app_context::packed_web_assets(), MIRELUND_DEVELOPMENT_BUILD,
                                                     build->updater);
  } catch (const std::exception& e) {
    build->panic = e.what();
  } catch (...) {
    build->panic = "unknown failure";
  }
  return nullptr;
}

// Building the context takes a large stack: it runs on a thread of its own.
app_context::AppContext build_context_on_its_own_thread(app_context::UpdaterSettings updater) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  ContextBuild build{.updater = std::move(updater)};
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, build_context, &build);
  pthread_attr_destroy(&attributes);
  if (created != 0) fatal("unable to create thread with 8MiB stack: " + platform::os_error_text(created));
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!build.context) fatal("creating the generated application context panicked: " + build.panic);
  return std::move(*build.context);
}

// The program as it was started, with its full path as it is now (an update
// may replace the file later), for a restart.
std::vector<std::string> own_command_line(int argc, char** argv) {
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::vector<std::string> line{ec ? std::string(argv[0]) : executable.string()};
  for (int i = 1; i < argc; ++i) line.emplace_back(argv[i]);
  return line;
}

bool has_flag(int argc, char** argv, std::string_view flag) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == flag) return true;
  }
  return false;
}

// The shop's devices find the LAN bus on port 8787 of every interface.
app_core::Options desktop_options() {
  app_core::Options options;
  options.lan_port = 8787;
  return options;
}

}  // namespace

void setup_hook(app_shell::Shell& shell) { app_core::run_native_setup(shell.app(), desktop_options()); }

void main_window_exit_hook(app_shell::Shell& shell, const app_shell::WindowHandle& window,
                           app_shell::WindowEvent event) {
  if (event == app_shell::WindowEvent::close_requested && window.label() == "main") shell.exit(0);
}

void second_instance_callback(app_shell::Shell& shell) {
  const auto main = shell.window("main");
  if (!main) return;
  main->unminimize();
  main->show();
  main->set_focus();
}

void run(int argc, char** argv, app_context::UpdaterSettings updater) {
  app_shell::prepare_web_engine_environment();
  const bool automation = has_flag(argc, argv, "--automation");

  // One running program: a second start hands over to the first and ends
  // here, before any window exists. Without a usable instance folder the
  // program still starts.
  std::optional<app_shell::SingleInstance> instance;
  auto dir = app_shell::instance_dir();
  auto claimed = dir ? app_shell::SingleInstance::claim(*dir) : platform::Result<app_shell::SingleInstance>(
                                                                    platform::Error{dir.error()});
  if (!claimed) {
    std::cerr << "[instance] running without the single-instance guard: " << claimed.error() << '\n';
  } else if (claimed->role() == app_shell::SingleInstance::Role::handed_over) {
    end_process(0);
  } else {
    instance.emplace(std::move(claimed.value()));
  }

  // The headers of the updater's requests. The token is a setting of the
  // installation and is never written anywhere.
  auto updater_headers = updater_request_headers(platform::setting("update_access_token"));
  if (!updater_headers) fatal(updater_headers.error());

  // The managed state and every native command. It lives as long as the
  // process.
  commands::Application& application = *app_core::assemble_application(desktop_options()).release();

  const app_context::AppContext context = build_context_on_its_own_thread(std::move(updater));

  app_shell::Shell shell(application, context,
                         app_shell::ShellOptions{
                             .automation = automation,
                             .local_tls_certificate = platform::setting("hosted_tls_certificate"),
                             .instance = instance ? &*instance : nullptr,
                             .command_line = own_command_line(argc, argv),
                             .updater_headers = std::move(*updater_headers),
                         });
  if (instance) instance->watch([&shell] { second_instance_callback(shell); });

  auto result = shell.run(app_shell::Hooks{.setup = setup_hook, .window_event = main_window_exit_hook});
  if (!result) fatal("running the application failed: " + result.error());
  if (instance) instance->release();
  end_process(*result);
}

}  // namespace app
