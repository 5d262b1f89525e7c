#pragma once
// The shell's windows by label: each a GTK window holding one web view on
// the packed interface, with its own bridge script and secret.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace app_shell {

struct WindowSpec {
  std::string label;
  std::string path = "/";  // page of the packed interface
  std::string title;
  int width = 800;  // logical pixels
  int height = 600;
  std::optional<int> x;
  std::optional<int> y;
  int min_width = 0;
  int min_height = 0;
  bool maximized = false;
  bool fullscreen = false;
  bool decorations = true;
  bool resizable = true;
  bool always_on_top = false;
};

struct ShellWindow {
  std::string label;
  std::string token;  // known only to this window's bridge script
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  class WindowRegistry* registry = nullptr;
  // When the page was last reloaded because its web process ended.
  std::deque<std::chrono::steady_clock::time_point> reloads;
};

// A page whose web process ends (killed, crashed, out of memory) is reloaded,
// at most this often within `kReloadSpan`: a page that brings its process
// down each time it loads is left after that rather than reloaded for ever.
inline constexpr std::size_t kReloadsPerSpan = 3;
inline constexpr std::chrono::minutes kReloadSpan{1};

struct WindowHandlers {
  // A message of a page's bridge (or of anything else posting on its channel).
  std::function<void(ShellWindow&, JSCValue*, WebKitScriptMessageReply*)> message;
  // The user or a page asked to close the window; it closes after this.
  std::function<void(ShellWindow&)> close_requested;
  // The window is gone.
  std::function<void(const std::string& label)> closed;
};

class WindowRegistry {
 public:
  WindowRegistry(WebKitWebContext* web_context, bool development, bool automation, WindowHandlers handlers);
  ~WindowRegistry();
  WindowRegistry(const WindowRegistry&) = delete;
  WindowRegistry& operator=(const WindowRegistry&) = delete;

  // Fails when the label is taken or invalid, or the path is not a page of
  // the packed interface.
  platform::Result<ShellWindow*> open(const WindowSpec& spec);

  ShellWindow* find(std::string_view label) const;
  std::vector<std::string> labels() const;  // in ascending order

  // Hands the event to the listeners of one window, or of every window.
  void emit(std::string_view event, const nlohmann::json& payload, const ShellWindow* only = nullptr) const;

 private:
  static void on_destroy(GtkWidget*, gpointer data);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);
  WebKitWebContext* web_context_;
  bool development_;
  bool automation_;
  WindowHandlers handlers_;
  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows_;
};

}  // namespace app_shell
