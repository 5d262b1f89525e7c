#pragma once
// The desktop shell on GTK and WebKitGTK: the program's windows, each a web
// view on the packed interface, the bridge through which their pages call
// the native commands and the shell's own operations, events between the
// windows, and the facilities the interface uses (save dialog, file writes,
// restart, opening addresses). One web context serves every window, so the
// windows share their storage.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_context/context.h"
#include "commands/application.h"
#include "platform/result.h"

namespace app_shell {

class SingleInstance;

// Settings of the web engine that its processes take from the environment
// they start with. Call it first thing, before the program starts a thread.
void prepare_web_engine_environment();

struct ShellOptions {
  // WebDriver may drive the windows (WebKitWebDriver starts the program with
  // "--automation").
  bool automation = false;
  // A PEM certificate trusted for 127.0.0.1 only: the local stand-in of the
  // hosted service.
  std::optional<std::string> local_tls_certificate;
  // Released before a restart, so that the new process runs the program.
  SingleInstance* instance = nullptr;
  // How this process was started, to start it again on restart. Its first
  // element is the program file that an update replaces.
  std::vector<std::string> command_line;
  // The headers of every update request, in order.
  std::vector<std::pair<std::string, std::string>> updater_headers;
};

enum class WindowEvent { close_requested };

// A window of the shell, valid while the window is open.
class WindowHandle {
 public:
  const std::string& label() const { return label_; }
  void unminimize() const;
  void show() const;
  void set_focus() const;

 private:
  friend class Shell;
  WindowHandle(std::string label, void* window) : label_(std::move(label)), window_(window) {}
  std::string label_;
  void* window_;  // GtkWindow
};

class Shell;

struct Hooks {
  // Once, while the shell starts, before the window "main" opens.
  std::function<void(Shell&)> setup;
  // Every event of every window; after it, a close request closes the window
  // unless the hook ended the application.
  std::function<void(Shell&, const WindowHandle&, WindowEvent)> window_event;
};

class Shell {
 public:
  Shell(commands::Application& app, const app_context::AppContext& context, ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Opens the window "main", calls the setup hook first, and delivers
  // events until exit(). Answers the exit code. Fails when no display can be
  // opened.
  platform::Result<int> run(Hooks hooks);

  // Ends the event loop; run() answers `code`.
  void exit(int code);

  std::optional<WindowHandle> window(std::string_view label) const;

  commands::Application& app();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace app_shell
