/*
 * Shows the system's save dialog for a page and answers with the path the user picked. The handler
 * reads all arguments, sets up the dialog, shows it and returns at once; the answer follows from
 * on_response when the dialog closes. A chosen path is also entered in the save grants, which the
 * file writes consult.
 */
#include <filesystem>
#include <nlohmann/json.hpp>

#include "shell_operations.h"

namespace app_shell {

namespace {

struct Filter {
  std::string name;
  std::vector<std::string> extensions;
};

// Missing filters give an empty list, and any other shape throws. This runs before the dialog is
// created, so an exception leaves nothing behind to release.
std::vector<Filter> read_filters(commands::CallArgs& args) {
  std::vector<Filter> filters;
  const auto list = args.optional<nlohmann::json>("filters");
  if (!list) return filters;
  if (!list->is_array()) throw std::runtime_error("filters must be a list of {name, extensions}");
  for (const auto& entry : *list) {
    // A missing member reads as null here and fails the type test, so it gets the same error text
    // as a wrong one.
    if (!entry.is_object() || !entry.value("name", nlohmann::json()).is_string() ||
        !entry.value("extensions", nlohmann::json()).is_array()) {
      throw std::runtime_error("filters must be a list of {name, extensions}");
    }
    Filter filter{entry["name"].get<std::string>(), {}};
    for (const auto& extension : entry["extensions"]) {
      if (!extension.is_string()) throw std::runtime_error("filters must be a list of {name, extensions}");
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Carries the call over to the response, which comes after the handler has returned. The reply is
// held by value for that reason; the grants are only pointed to and must still exist when the
// dialog closes.
struct PendingSave {
  commands::Reply reply;
  SaveGrants* grants;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingSave*>(data);
  gchar* chosen = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
  if (chosen) {
    // Granted before the reply, so that a page which writes as soon as it learns the path is not
    // refused.
    pending->grants->grant(chosen);
    pending->reply(commands::Answer::success(nlohmann::json(chosen)));
    g_free(chosen);
  } else {
    pending->reply(commands::Answer::null());  // cancelled
  }
  // The dialog answers once, so its data and the reference taken at its creation both end here.
  delete pending;
  g_object_unref(dialog);
}

}  // namespace

void register_dialog_operations(OperationTable& table, WindowRegistry& windows, SaveGrants& grants) {
  // Answers the chosen path, or null when the user cancels.
  table.add("shell:dialog.save", [&windows, &grants](commands::CallArgs& args, const commands::Reply& reply) {
    const auto default_path = args.optional<std::string>("defaultPath");
    const auto title = args.optional<std::string>("title");
    const auto filters = read_filters(args);
    const ShellWindow* parent = windows.find(args.window().label);

    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title ? title->c_str() : nullptr, parent ? parent->window : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (default_path && !default_path->empty()) {
      // "/home/pos/report.csv" opens the folder /home/pos and proposes report.csv; a bare
      // "report.csv" sets only the name.
      const std::filesystem::path path(*default_path);
      if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    }
    for (const auto& filter : filters) {
      GtkFileFilter* file_filter = gtk_file_filter_new();
      gtk_file_filter_set_name(file_filter, filter.name.c_str());
      for (const auto& extension : filter.extensions) {
        // The extension comes without its dot: "csv" becomes "*.csv".
        gtk_file_filter_add_pattern(file_filter, ("*." + extension).c_str());
      }
      gtk_file_chooser_add_filter(chooser, file_filter);  // takes the filter
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    auto* pending = new PendingSave{reply, &grants};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
}

}  // namespace app_shell
