/*
 * Adds the operations that describe the program, restart it and open web addresses to the table
 * from which pages call them by name. Each handler reads what it needs from the call and answers
 * through the reply it is given, with a failure travelling as text. The address check runs before
 * the system's handler is started.
 */
#include <gio/gio.h>

#include <nlohmann/json.hpp>

#include "shell_operations.h"

namespace app_shell {

void register_app_operations(OperationTable& table, const app_context::Identity& identity,
                             std::function<platform::Result<void>()> restart) {
  // The handler keeps a reference, so the identity must outlive the table.
  table.add("shell:app.info", [&identity](commands::CallArgs&, const commands::Reply& reply) {
    reply(commands::Answer::success(nlohmann::json{
        {"name", identity.product_name}, {"version", identity.version}, {"identifier", identity.identifier}}));
  });
  // Answers null just before this process ends, or the reason it cannot.
  table.add("shell:process.restart",
            [restart = std::move(restart)](commands::CallArgs&, const commands::Reply& reply) {
              auto restarted = restart();
              reply(restarted ? commands::Answer::null() : commands::Answer::failure(restarted.error()));
            });
}

bool is_openable_address(std::string_view url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;  // an address has no blanks or control characters
  }
  GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const bool openable = scheme && g_ascii_strcasecmp(scheme, "https") == 0 && host && *host;
  g_uri_unref(uri);
  return openable;
}

void register_opener_operations(OperationTable& table) {
  // The system's handler for the address, started directly: never a shell.
  table.add("shell:opener.open", [](commands::CallArgs& args, const commands::Reply& reply) {
    const auto url = args.required<std::string>("url");
    if (!is_openable_address(url)) {
      reply(commands::Answer::failure("only https addresses can be opened: " + url));
      return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      // The message belongs to the error, which is therefore freed only after the reply.
      reply(commands::Answer::failure(error->message));
      g_error_free(error);
      return;
    }
    reply(commands::Answer::null());
  });
}

}  // namespace app_shell
