#pragma once
// get_local_lan_ip: this computer's IPv4 address on the shop's network, which
// the web interface reports to the hosted database.

#include "commands/command_table.h"

namespace commands {

void register_local_ip_command(CommandTable& table);

}  // namespace commands
