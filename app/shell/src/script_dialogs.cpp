/*
 * Shows a page's script dialogs as modal GTK boxes without blocking the event loop.
 * show_script_dialog picks the texts for the dialog's kind, builds the box, ties a reference to
 * the WebKit dialog to it and returns at once. When the user responds, `answer` fetches that
 * dialog from the box, records the result, closes it so that the page goes on, and destroys the
 * box.
 */
#include "script_dialogs.h"

#include <string>

namespace app_shell {
namespace {

constexpr const char* kDialogKey = "mirelund-script-dialog";
constexpr const char* kEntryKey = "mirelund-script-dialog-entry";

ScriptDialogKind kind_of(WebKitScriptDialogType type) {
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: return ScriptDialogKind::alert;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: return ScriptDialogKind::confirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: return ScriptDialogKind::prompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: return ScriptDialogKind::leave_page;
  }
  return ScriptDialogKind::alert;
}

// Just the OK response accepts. Everything else counts as a refusal, including the delete event
// GTK sends when the box is closed from its title bar.
void answer(GtkDialog* box, gint response, gpointer) {
  auto* dialog = static_cast<WebKitScriptDialog*>(g_object_get_data(G_OBJECT(box), kDialogKey));
  const bool accepted = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // A dismissed prompt sets no text, which keeps it distinct from one accepted with an empty
      // entry.
      if (accepted) {
        auto* entry = GTK_ENTRY(g_object_get_data(G_OBJECT(box), kEntryKey));
        webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(entry));
      }
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  // The order matters: destroying the box drops the reference it holds, so the dialog has to be
  // finished with before that.
  webkit_script_dialog_close(dialog);
  gtk_widget_destroy(GTK_WIDGET(box));  // drops the dialog's reference
}

}  // namespace

ScriptDialogTexts script_dialog_texts(ScriptDialogKind kind) {
  switch (kind) {
    case ScriptDialogKind::alert: return {"알림", "확인", std::nullopt};
    case ScriptDialogKind::confirm: return {"확인", "확인", "취소"};
    case ScriptDialogKind::prompt: return {"입력", "확인", "취소"};
    case ScriptDialogKind::leave_page: return {"페이지 나가기", "나가기", "머무르기"};
  }
  return {"알림", "확인", std::nullopt};
}

gboolean show_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const ScriptDialogTexts texts = script_dialog_texts(kind_of(type));
  // The message comes from the page, so it is passed as an argument to "%s"; used as the format
  // itself, a text such as "100% sure" would be parsed for conversions.
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(data), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(dialog));
  // The texts are string views, which do not promise a terminating zero, hence the std::string
  // copy before c_str().
  gtk_window_set_title(GTK_WINDOW(box), std::string(texts.title).c_str());
  if (texts.dismiss) gtk_dialog_add_button(GTK_DIALOG(box), std::string(*texts.dismiss).c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(box), std::string(texts.accept).c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
    // Enter in the entry triggers the box's default response, which was set to OK above.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(box))), entry, FALSE, FALSE, 0);
    // A plain pointer without a reference is enough: the entry is a child of the box and lives as
    // long as it does.
    g_object_set_data(G_OBJECT(box), kEntryKey, entry);
  }
  // Held until the box goes, however it goes (answered, or its window closed).
  g_object_set_data_full(G_OBJECT(box), kDialogKey, webkit_script_dialog_ref(dialog),
                         reinterpret_cast<GDestroyNotify>(webkit_script_dialog_unref));
  g_signal_connect(box, "response", G_CALLBACK(answer), nullptr);
  gtk_widget_show_all(box);
  // TRUE tells WebKit that the dialog is handled, so its built-in box stays away. With the
  // reference taken above, the page waits until webkit_script_dialog_close.
  return TRUE;
}

}  // namespace app_shell
