#pragma once
// dt_pos_exchange: no transport to a VI VEV exists in this system. The
// command reads its arguments like any command and then refuses with a
// fixed text; nothing is opened, sent or stored.

#include "commands/command_table.h"

namespace commands {

void register_dt_pos_command(CommandTable& table);

}  // namespace commands
