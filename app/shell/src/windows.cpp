#include "windows.h"

#include <iostream>

#include "app_context/context.h"
#include "bridge.h"
#include "script_dialogs.h"

namespace app_shell {

namespace {

// A page of the packed interface stays on it: links and scripts never take a
// window elsewhere (addresses outside go to the system's handler only through
// the opener operation), new windows come only from the shell, and a file
// dropped on a window does not replace the interface.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && is_packed_origin(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        std::cerr << "[shell] navigation refused: " << (uri ? uri : "") << '\n';
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);  // never a download
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

bool is_page_path(std::string_view path) { return !path.empty() && path[0] == '/' && path.substr(0, 2) != "//"; }

}  // namespace

WindowRegistry::WindowRegistry(WebKitWebContext* web_context, bool development, bool automation,
                               WindowHandlers handlers)
    : web_context_(web_context), development_(development), automation_(automation), handlers_(std::move(handlers)) {}

WindowRegistry::~WindowRegistry() {
  while (!windows_.empty()) gtk_widget_destroy(GTK_WIDGET(windows_.begin()->second->window));
}

platform::Result<ShellWindow*> WindowRegistry::open(const WindowSpec& spec) {
  if (!app_context::is_valid_window_label(spec.label)) return platform::error("invalid window label " + spec.label);
  if (find(spec.label)) return platform::error("a window labelled " + spec.label + " already exists");
  if (!is_page_path(spec.path)) return platform::error("not a page of the application: " + spec.path);

  auto owned = std::make_unique<ShellWindow>();
  ShellWindow* shell_window = owned.get();
  shell_window->label = spec.label;
  shell_window->token = new_bridge_token();
  shell_window->registry = this;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string channel(kMessageChannel);
  g_signal_connect(content, ("script-message-with-reply-received::" + channel).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     auto* self = static_cast<ShellWindow*>(data);
                     self->registry->handlers_.message(*self, value, reply);
                     return TRUE;
                   }),
                   shell_window);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(), nullptr);
  const std::string allowed = std::string(kPackedOrigin) + "/*";
  const char* const allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      bridge_script(spec.label, shell_window->token).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, development_);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, development_ || automation_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // What the interface never uses costs memory in every web process: the
  // cache of pages to go back to, WebGL, and compositing on the graphics
  // card, whose driver (or, without one, a software renderer) the web
  // process would load. Its screens are flat and change little; painted by
  // the processor they look the same, and the program takes some 150 MB less.
  // Under WebDriver it stays on: the driver's screenshots wait for a frame of
  // the compositor, which never comes without it.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  if (!automation_) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // Order alerts sound without anyone touching the screen first.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

  // Every window shares the web process of the one open before it (the
  // customer display that of the order screen): a process of its own would
  // cost the program some 60 MB for a page that paints a cart. Each window
  // keeps its own bridge, token and settings.
  // A related view takes its web context from the view it relates to, and
  // the engine refuses to be given both.
  WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second->view;
  const char* const context_source = related ? "related-view" : "web-context";
  const gpointer context_value = related ? static_cast<gpointer>(related) : static_cast<gpointer>(web_context_);
  shell_window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, context_source, context_value,
                                                    "user-content-manager", content,
                                                    "settings", settings, "website-policies", policies,
                                                    "is-controlled-by-automation", automation_ ? TRUE : FALSE,
                                                    nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  g_object_unref(policies);
  g_signal_connect(shell_window->view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(shell_window->view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  g_signal_connect(shell_window->view, "web-process-terminated", G_CALLBACK(&WindowRegistry::on_web_process_terminated),
                   shell_window);
  // window.close() of the page, or WebDriver closing the window: a close
  // request like the window's own close button.
  g_signal_connect(shell_window->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     gtk_window_close(static_cast<ShellWindow*>(data)->window);
                   }),
                   shell_window);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  shell_window->window = GTK_WINDOW(window);
  gtk_window_set_title(shell_window->window, spec.title.c_str());
  gtk_window_set_default_size(shell_window->window, spec.width, spec.height);
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(shell_window->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (spec.x && spec.y) gtk_window_move(shell_window->window, *spec.x, *spec.y);
  gtk_window_set_decorated(shell_window->window, spec.decorations);
  gtk_window_set_resizable(shell_window->window, spec.resizable);
  gtk_window_set_keep_above(shell_window->window, spec.always_on_top);
  if (spec.maximized) gtk_window_maximize(shell_window->window);
  if (spec.fullscreen) gtk_window_fullscreen(shell_window->window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell_window->view));
  // The page's alert and confirm as the program's own dialogs over this
  // window. Under WebDriver the driver answers them itself.
  if (!automation_) g_signal_connect(shell_window->view, "script-dialog", G_CALLBACK(show_script_dialog), window);
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* self = static_cast<ShellWindow*>(data);
                     self->registry->handlers_.close_requested(*self);
                     return FALSE;
                   }),
                   shell_window);
  g_signal_connect(window, "destroy", G_CALLBACK(&WindowRegistry::on_destroy), shell_window);

  windows_.emplace(spec.label, std::move(owned));
  webkit_web_view_load_uri(shell_window->view, (std::string(kPackedOrigin) + spec.path).c_str());
  gtk_widget_show_all(window);
  return shell_window;
}

void WindowRegistry::on_destroy(GtkWidget*, gpointer data) {
  auto* shell_window = static_cast<ShellWindow*>(data);
  WindowRegistry* self = shell_window->registry;
  // Nothing of the view may call back into a window that is gone.
  g_signal_handlers_disconnect_by_data(shell_window->view, shell_window);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(shell_window->view), shell_window);
  const std::string label = shell_window->label;
  self->windows_.erase(label);
  self->handlers_.closed(label);
}

// Without this the window would keep showing the page's last frame, with no
// process behind it to answer a tap.
void WindowRegistry::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                               gpointer data) {
  auto* shell_window = static_cast<ShellWindow*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed or was killed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it ran out of memory"
                                                                         : "the program ended it";
  std::cerr << "[shell] the web process of window " << shell_window->label << " ended: " << why;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    std::cerr << '\n';
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  auto& reloads = shell_window->reloads;
  while (!reloads.empty() && now - reloads.front() > kReloadSpan) reloads.pop_front();
  if (reloads.size() >= kReloadsPerSpan) {
    std::cerr << "; reloaded " << kReloadsPerSpan << " times within a minute already, so not again\n";
    return;
  }
  reloads.push_back(now);
  std::cerr << "; reloading the interface\n";
  webkit_web_view_reload(view);
}

ShellWindow* WindowRegistry::find(std::string_view label) const {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

std::vector<std::string> WindowRegistry::labels() const {
  std::vector<std::string> out;
  for (const auto& [label, window] : windows_) out.push_back(label);
  return out;
}

void WindowRegistry::emit(std::string_view event, const nlohmann::json& payload, const ShellWindow* only) const {
  const std::string script = event_delivery_script(event, payload);
  for (const auto& [label, window] : windows_) {
    if (only && window.get() != only) continue;
    webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace app_shell
