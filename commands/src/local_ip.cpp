/*
 * Registers a synchronous command that answers with the machine's local IPv4 address, or with a
 * failure carrying the detection error.
 */
#include "commands/local_ip.h"

#include "platform/local_address.h"

namespace commands {

void register_local_ip_command(CommandTable& table) {
  table.add_sync("get_local_lan_ip", [](CallArgs&) {
    auto address = platform::local_ipv4_address();
    if (!address) return Answer::failure("local_ip detect failed: " + address.error());
    return Answer::success(nlohmann::json(*address));
  });
}

}  // namespace commands
