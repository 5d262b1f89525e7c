/*
 * Lets pages open, list, inspect and close the program's windows, and send events to one another.
 * Each operation is a handler in the table that reads its arguments, works through the shared
 * window registry or asks GTK and GDK directly, and answers through its reply. Window and monitor
 * details are read afresh for each call, and nothing is kept here between calls. The handlers hold
 * the registry by reference, so it must outlive the table's use of them.
 */
#include <nlohmann/json.hpp>

#include "app_context/context.h"
#include "shell_operations.h"

namespace app_shell {

namespace {

using nlohmann::json;

// A window's own label when the call names none.
ShellWindow& target_window(const WindowRegistry& windows, commands::CallArgs& args) {
  // An unknown label throws instead of falling back to the caller's window, so a mistyped label
  // can't close or describe the wrong one.
  const std::string label = args.optional<std::string>("label").value_or(args.window().label);
  ShellWindow* window = windows.find(label);
  if (!window) throw std::runtime_error("no window labelled " + label);
  return *window;
}

// Rounds to the nearest whole pixel, halves away from zero. The cast cuts towards zero, so the
// half is added with the value's sign: 10.5 becomes 11 and -10.5 becomes -11, where adding 0.5 to
// both would give -10. The fallback is returned unchanged when the key is absent.
int pixels(commands::CallArgs& args, std::string_view key, int fallback) {
  const auto value = args.optional<float>(key);
  return value ? static_cast<int>(*value + (*value < 0 ? -0.5f : 0.5f)) : fallback;
}

json describe_monitor(GdkMonitor* monitor) {
  // Lets callers pass on a monitor that GDK could not name; it shows up as null in the answer.
  if (!monitor) return nullptr;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const char* model = gdk_monitor_get_model(monitor);
  return json{{"name", model ? model : ""},
              {"x", area.x},
              {"y", area.y},
              {"width", area.width},
              {"height", area.height},
              {"scaleFactor", gdk_monitor_get_scale_factor(monitor)},
              {"primary", gdk_monitor_is_primary(monitor) != FALSE}};
}

json describe_window(const ShellWindow& window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.window));
  // A window that is not realized yet has no GdkWindow; its state is then empty, and minimized,
  // fullscreen and alwaysOnTop all read false. These three report the state GDK holds, not what
  // was asked for when the window was opened.
  const GdkWindowState state = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{};
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window.window, &x, &y);
  gtk_window_get_size(window.window, &width, &height);
  const char* title = gtk_window_get_title(window.window);
  return json{{"label", window.label},
              {"title", title ? title : ""},
              {"x", x},
              {"y", y},
              {"width", width},
              {"height", height},
              {"scaleFactor", gtk_widget_get_scale_factor(GTK_WIDGET(window.window))},
              {"focused", gtk_window_is_active(window.window) != FALSE},
              {"visible", gtk_widget_get_visible(GTK_WIDGET(window.window)) != FALSE},
              {"maximized", gtk_window_is_maximized(window.window) != FALSE},
              {"minimized", (state & GDK_WINDOW_STATE_ICONIFIED) != 0},
              {"fullscreen", (state & GDK_WINDOW_STATE_FULLSCREEN) != 0},
              {"decorated", gtk_window_get_decorated(window.window) != FALSE},
              {"resizable", gtk_window_get_resizable(window.window) != FALSE},
              {"alwaysOnTop", (state & GDK_WINDOW_STATE_ABOVE) != 0}};
}

}  // namespace

// Keeps the "shell:" prefix for the program's own events, so a page can't send a forged
// "shell:updater.progress" through the operations below. A name shorter than six characters is
// compared whole, as substr stops at its end.
bool is_valid_page_event_name(std::string_view name) {
  return app_context::is_valid_window_label(name) && name.substr(0, 6) != "shell:";
}

void register_window_operations(OperationTable& table, WindowRegistry& windows) {
  table.add("shell:window.create", [&windows](commands::CallArgs& args, const commands::Reply& reply) {
    WindowSpec spec;
    spec.label = args.required<std::string>("label");
    spec.path = args.required<std::string>("url");
    spec.title = args.optional<std::string>("title").value_or("");
    // The spec's own default size serves as the fallback, so a call without a width or height
    // leaves it as it was.
    spec.width = pixels(args, "width", spec.width);
    spec.height = pixels(args, "height", spec.height);
    // A position counts only when both coordinates are given; with x alone, both stay unset and
    // the registry does not move the window.
    if (args.optional<float>("x") && args.optional<float>("y")) {
      spec.x = pixels(args, "x", 0);
      spec.y = pixels(args, "y", 0);
    }
    spec.fullscreen = args.optional<bool>("fullscreen").value_or(false);
    spec.decorations = args.optional<bool>("decorations").value_or(true);
    spec.resizable = args.optional<bool>("resizable").value_or(true);
    spec.always_on_top = args.optional<bool>("alwaysOnTop").value_or(false);
    auto opened = windows.open(spec);
    reply(opened ? commands::Answer::null() : commands::Answer::failure(opened.error()));
  });

  table.add("shell:window.list", [&windows](commands::CallArgs&, const commands::Reply& reply) {
    reply(commands::Answer::success(json(windows.labels())));
  });

  table.add("shell:window.monitors", [&windows](commands::CallArgs& args, const commands::Reply& reply) {
    GdkDisplay* display = gdk_display_get_default();
    json all = json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      all.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
    }
    // Stays null, and is answered as null, if the calling window is not in the registry or has no
    // GdkWindow yet.
    GdkMonitor* current = nullptr;
    if (const ShellWindow* caller = windows.find(args.window().label)) {
      if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(caller->window))) {
        current = gdk_display_get_monitor_at_window(display, gdk_window);
      }
    }
    reply(commands::Answer::success(json{{"monitors", all},
                                         {"current", describe_monitor(current)},
                                         {"primary", describe_monitor(gdk_display_get_primary_monitor(display))}}));
  });

  table.add("shell:window.state", [&windows](commands::CallArgs& args, const commands::Reply& reply) {
    reply(commands::Answer::success(describe_window(target_window(windows, args))));
  });

  // A close request, as the window's close button makes it.
  table.add("shell:window.close", [&windows](commands::CallArgs& args, const commands::Reply& reply) {
    // An unknown label throws here, before the success answer below is given.
    GtkWindow* window = target_window(windows, args).window;
    // Answered before the close, because the window may be the caller's own and its page would be
    // gone before the answer could reach it.
    reply(commands::Answer::null());
    gtk_window_close(window);
  });
}

void register_event_operations(OperationTable& table, WindowRegistry& windows) {
  // Shared by both event operations, which each capture a copy because this local is gone once
  // registration returns. An invalid name throws, so nothing is sent.
  const auto read_event = [](commands::CallArgs& args) {
    std::string event = args.required<std::string>("event");
    if (!is_valid_page_event_name(event)) throw std::runtime_error("invalid event name " + event);
    return event;
  };
  table.add("shell:event.emit", [&windows, read_event](commands::CallArgs& args, const commands::Reply& reply) {
    const std::string event = read_event(args);
    // An absent payload is delivered as JSON null.
    windows.emit(event, args.optional<json>("payload").value_or(nullptr));
    reply(commands::Answer::null());
  });
  // To one window only; a window that does not exist receives nothing.
  table.add("shell:event.emitTo", [&windows, read_event](commands::CallArgs& args, const commands::Reply& reply) {
    const std::string target = args.required<std::string>("target");
    // Checked before the window is looked up, so an invalid name fails the call even if no window
    // has the target label.
    const std::string event = read_event(args);
    if (const ShellWindow* window = windows.find(target)) {
      windows.emit(event, args.optional<json>("payload").value_or(nullptr), window);
    }
    // The answer is the same whether or not the window was found, so the sender can't tell from it
    // that the event was delivered.
    reply(commands::Answer::null());
  });
}

}  // namespace app_shell
