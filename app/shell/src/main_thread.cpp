#include "main_thread.h"

#include <glib.h>

namespace app_shell {

void post_to_main(std::function<void()> work) {
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) {
    work();
    return;
  }
  // Not g_main_context_invoke: from a thread of ours it would run the work
  // right there whenever the loop does not hold the context.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, main);
  g_source_unref(source);
}

}  // namespace app_shell
