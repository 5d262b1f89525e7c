#pragma once
// The page's alert, confirm and prompt shown as the program's own dialogs:
// a Korean title and Korean buttons, never the web view's built-in box titled
// with the page's address and "Cancel / OK".

#include <webkit2/webkit2.h>

#include <optional>
#include <string_view>

namespace app_shell {

enum class ScriptDialogKind { alert, confirm, prompt, leave_page };

struct ScriptDialogTexts {
  std::string_view title;
  std::string_view accept;
  std::optional<std::string_view> dismiss;  // none: the dialog has one button
};

ScriptDialogTexts script_dialog_texts(ScriptDialogKind kind);

// The "script-dialog" handler of a web view; `data` is the GtkWindow the
// dialog belongs to. The page waits for the answer; the shell does not.
gboolean show_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data);

}  // namespace app_shell
