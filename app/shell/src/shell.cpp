/*
 * Runs the program's windows: it sets up GTK, the web context, the window registry and the
 * operation table in that order, then stays in the GTK loop until exit() is called. A page's
 * message arrives on the loop's thread, is checked for token, window grant and origin, and becomes
 * a call for either the shell's own operations or the command worker. Answers from both return
 * through PageReply, which goes back to the loop's thread before it touches WebKit. Shell::State
 * holds what these steps share.
 */
#include "app_shell/shell.h"

#include <malloc.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <iostream>

#include "app_shell/single_instance.h"
#include "bridge.h"
#include "commands/call_text.h"
#include "commands/command_worker.h"
#include "commands/nesting.h"
#include "main_thread.h"
#include "platform/process.h"
#include "shell_operations.h"
#include "updater_operations.h"
#include "web_context.h"
#include "windows.h"

namespace app_shell {

namespace {

// A page's pending call: answered once, on the event loop's thread, and
// released there too, wherever the last copy is dropped.
class PageReply {
 public:
  // Takes its own references, since the message handler's arguments may be gone by the time a
  // worker answers. The shared pointer's deleter posts the release instead of doing it in place,
  // so a worker that drops the last copy does not unref WebKit objects on its own thread.
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : held_(new Held{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))}, [](Held* held) {
          post_to_main([held] {
            webkit_script_message_reply_unref(held->reply);
            g_object_unref(held->context);
            delete held;
          });
        }) {}

  void answer(const commands::Answer& answer) const {
    // The envelope is built on the calling thread, and the lambda's copy of held_ keeps the reply
    // and context alive until the loop gets to it.
    post_to_main([held = held_, envelope = answer_envelope(answer)] {
      JSCValue* value = jsc_value_new_string(held->context, envelope.c_str());
      webkit_script_message_reply_return_value(held->reply, value);
      g_object_unref(value);
    });
  }

 private:
  struct Held {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };
  std::shared_ptr<Held> held_;
};

}  // namespace

void WindowHandle::unminimize() const { gtk_window_deiconify(GTK_WINDOW(window_)); }

void WindowHandle::show() const { gtk_widget_show(GTK_WIDGET(window_)); }

void WindowHandle::set_focus() const { gtk_window_present(GTK_WINDOW(window_)); }

namespace {

// The page's message text, or, when it is longer than a call may be, its
// first kMaxCallTextBytes + 1 bytes: a longer text is never copied whole.
std::string message_head(JSCValue* text) {
  // One byte more than allowed, so that a cut text still measures as too long when it is parsed.
  constexpr std::size_t kLimit = commands::kMaxCallTextBytes + 1;
  JSCValue* length = jsc_value_object_get_property(text, "length");
  const double units = jsc_value_to_double(length);  // UTF-16 units: no more than the UTF-8 bytes
  g_object_unref(length);
  // A text of more than kLimit units surely has more than kLimit bytes, so it is sliced inside the
  // engine before any copy is made. A shorter one can still exceed the limit in UTF-8: a Hangul
  // syllable is one unit but three bytes. The resize below catches that, and may cut through a
  // character.
  JSCValue* head = units > kLimit ? jsc_value_object_invoke_method(text, "slice", G_TYPE_INT, 0, G_TYPE_INT,
                                                                   static_cast<int>(kLimit), G_TYPE_NONE)
                                  : JSC_VALUE(g_object_ref(text));
  gchar* bytes = jsc_value_to_string(head);
  g_object_unref(head);
  std::string out(bytes ? bytes : "");
  g_free(bytes);
  if (out.size() > kLimit) out.resize(kLimit);
  return out;
}

}  // namespace

// The references must outlive the shell. `windows` and `updater` stay null until run() creates
// them.
struct Shell::State {
  State(Shell& shell, commands::Application& app, const app_context::AppContext& context, ShellOptions options)
      : shell(shell), app(app), context(context), options(std::move(options)) {}

  Shell& shell;
  commands::Application& app;
  const app_context::AppContext& context;
  ShellOptions options;
  Hooks hooks;
  WebKitWebContext* web_context = nullptr;
  std::unique_ptr<WindowRegistry> windows;
  OperationTable operations;
  SaveGrants grants;
  std::unique_ptr<UpdaterOperations> updater;
  commands::CommandWorker worker;
  int exit_code = 0;

  // Every call of every page arrives here, on the event loop's thread.
  void on_message(ShellWindow& window, JSCValue* value, WebKitScriptMessageReply* reply) {
    std::optional<BridgeMessage> message;
    // A message that is not a string leaves `message` empty and is refused below like one that
    // cannot be parsed.
    if (jsc_value_is_string(value)) message = parse_bridge_message(message_head(value));
    const char* uri = webkit_web_view_get_uri(window.view);
    // Only the window's own top frame knows its token; only the packed
    // interface in a granted window may call.
    if (!message || message->token != window.token || !context.capabilities.grants(window.label) ||
        !is_packed_origin(uri ? uri : "")) {
      const std::string command = message ? message->command : "";
      std::cerr << "[shell] call refused: " << command << " from window " << window.label << " at "
                << (uri ? uri : "") << '\n';
      // This refusal rejects the page's promise directly. Failures after this point travel as
      // ordinary answers in an envelope instead.
      webkit_script_message_reply_return_error_message(reply, not_allowed_text(command).c_str());
      return;
    }
    PageReply page(reply, jsc_value_get_context(value));
    if (message->too_long) {
      page.answer(commands::Answer::failure(commands::oversized_call_refusal(message->command)));
      return;
    }
    // The reply's lambda holds a copy of `page`, so the page's pending call lives as long as any
    // copy of the reply, also on the worker or behind an open dialog.
    commands::Call call{message->command, std::move(message->args), &app, commands::Window{window.label},
                        commands::Reply([page](commands::Answer answer) { page.answer(answer); })};
    // Checked before the split below, so the nesting rule covers shell operations and native
    // commands alike.
    if (auto refused = commands::nesting_refusal(call.name, call.payload)) {
      call.reply(commands::Answer::failure(std::move(*refused)));
      return;
    }
    // rfind with position 0 is a prefix test: "shell:fs.writeFile" runs here on the loop's thread,
    // while a name with "shell:" further in goes to the worker. An operation that blocks would
    // therefore freeze the windows.
    if (call.name.rfind("shell:", 0) == 0) {
      operations.run(call);
    } else {
      worker.post(std::move(call));
    }
  }

  void on_close_requested(ShellWindow& window) {
    if (hooks.window_event) {
      hooks.window_event(shell, WindowHandle(window.label, window.window), WindowEvent::close_requested);
    }
  }

  void on_closed(const std::string& label) {
    // unique_ptr::reset nulls the pointer before deleting the registry, so a close reported while
    // the shell is torn down emits nothing.
    if (windows) windows->emit("shell:window.closed", nlohmann::json{{"label", label}});
  }

  // Frees the instance first, so that the new process runs the program,
  // then starts it and ends this one. When it cannot be started, this one
  // runs on as the one instance.
  platform::Result<void> restart() {
    if (options.command_line.empty()) return platform::error("restart: the program's own path is unknown");
    if (options.instance) options.instance->release();
    // The first element is the program and the rest are its arguments: {"/opt/app", "--x"} starts
    // /opt/app with {"--x"}.
    platform::ProcessSpec spec{options.command_line.front(),
                               {options.command_line.begin() + 1, options.command_line.end()}, {}};
    auto started = platform::spawn_detached(spec);
    if (!started) {
      if (options.instance) {
        if (auto held = options.instance->reclaim(); !held) {
          std::cerr << "[instance] running without the single-instance guard: " << held.error() << '\n';
        }
      }
      return platform::error("restart: " + started.error());
    }
    // On the loop's thread this runs at once, but gtk_main_quit merely asks the loop to end, so
    // the handler that called restart() still finishes and can answer.
    post_to_main([this] { shell.exit(0); });
    return {};
  }

  // Dereferences `windows`, so the registry must exist by now. Dialogs and file writes get the
  // same `grants`, which is how a path chosen in a save dialog becomes writable.
  void register_operations() {
    register_app_operations(operations, context.identity, [this] { return restart(); });
    register_opener_operations(operations);
    register_dialog_operations(operations, *windows, grants);
    register_file_operations(operations, grants);
    register_window_operations(operations, *windows);
    register_event_operations(operations, *windows);
    updater = std::make_unique<UpdaterOperations>(
        app_updater::UpdaterConfig{.endpoint = context.updater.endpoint,
                                   .public_key = context.updater.public_key,
                                   .current_version = context.identity.version,
                                   .headers = options.updater_headers,
                                   .program = options.command_line.empty() ? "" : options.command_line.front(),
                                   .local_tls_certificate = options.local_tls_certificate},
        *windows);
    updater->register_in(operations);
  }
};

Shell::Shell(commands::Application& app, const app_context::AppContext& context, ShellOptions options)
    : state_(std::make_unique<State>(*this, app, context, std::move(options))) {}

Shell::~Shell() {
  // Torn down against the order of creation: the updater was given the registry, and the registry
  // was given the web context.
  state_->updater.reset();
  state_->windows.reset();
  if (state_->web_context) g_object_unref(state_->web_context);
}

commands::Application& Shell::app() { return state_->app; }

platform::Result<int> Shell::run(Hooks hooks) {
  State& state = *state_;
  state.hooks = std::move(hooks);
  // Unlike gtk_init, the check variant returns on failure instead of ending the process, so the
  // caller gets an error it can report.
  if (!gtk_init_check(nullptr, nullptr)) return platform::error("cannot open the display");
  // The native side works in bursts (a printer scan, a report) and the heap
  // keeps what they freed: every 30 s its free pages go back to the system.
  g_timeout_add_seconds(30, [](gpointer) -> gboolean {
    malloc_trim(0);
    return G_SOURCE_CONTINUE;
  }, nullptr);

  // The registry needs this context and is made after it, so the callback looks the main window up
  // when called. It must not be called before the next statement has run.
  state.web_context = create_web_context(state.context, state.options, [&state]() -> WebKitWebView* {
    const ShellWindow* main = state.windows->find(state.context.main_window.label);
    return main ? main->view : nullptr;
  });
  state.windows = std::make_unique<WindowRegistry>(
      state.web_context, state.context.development, state.options.automation,
      WindowHandlers{
          .message = [&state](ShellWindow& w, JSCValue* v, WebKitScriptMessageReply* r) { state.on_message(w, v, r); },
          .close_requested = [&state](ShellWindow& w) { state.on_close_requested(w); },
          .closed = [&state](const std::string& label) { state.on_closed(label); },
      });
  state.register_operations();

  // Setup runs once the operations are registered but before the main window opens, so what it
  // prepares is in place before that page can send a call.
  if (state.hooks.setup) state.hooks.setup(*this);

  const auto& main = state.context.main_window;
  WindowSpec spec;
  spec.label = main.label;
  spec.path = main.path;
  spec.title = main.title;
  spec.width = main.width;
  spec.height = main.height;
  spec.min_width = main.min_width;
  spec.min_height = main.min_height;
  spec.maximized = main.maximized;
  spec.decorations = main.decorations;
  spec.resizable = main.resizable;
  auto opened = state.windows->open(spec);
  if (!opened) return platform::error("the window " + main.label + " cannot open: " + opened.error());
  gtk_main();
  return state.exit_code;
}

void Shell::exit(int code) {
  // Stored before quitting because run() returns it as soon as gtk_main ends. The level check is
  // there since gtk_main_quit needs a running loop.
  state_->exit_code = code;
  if (gtk_main_level() > 0) gtk_main_quit();
}

std::optional<WindowHandle> Shell::window(std::string_view label) const {
  // There is no registry before run() creates it, so an early lookup finds no window.
  if (!state_->windows) return std::nullopt;
  const ShellWindow* window = state_->windows->find(label);
  if (!window) return std::nullopt;
  return WindowHandle(window->label, window->window);
}

}  // namespace app_shell
