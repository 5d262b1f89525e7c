#include "commands/remote-support/bridge.h"

namespace commands {

void register_remote_support_commands(CommandTable& table) {
  table.add_sync("remote_support_enabled", [](CallArgs&) { return Answer::success(nlohmann::json(false)); });
  table.add_spawned("remote_support_request", [](CallArgs& args) -> asio::awaitable<Answer> {
    // Read only so that a malformed call gets its argument error.
    (void)args.required<RemoteSupportAction>("action");
    (void)args.optional<std::string>("sessionId");
    co_return Answer::failure("Remote support is disabled in this build/configuration");
  });
}

}  // namespace commands
