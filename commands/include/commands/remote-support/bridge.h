#pragma once
// Remote support does not exist in this system: remote_support_enabled
// answers false, and remote_support_request reads its arguments like any
// command and then refuses with a fixed text.

#include <array>
#include <string_view>

#include "commands/command_table.h"

namespace commands {

enum class RemoteSupportAction { status, approve, reject, stop, heartbeat };

template <>
struct ChoiceNames<RemoteSupportAction> {
  static constexpr std::array<std::string_view, 5> names = {"status", "approve", "reject", "stop", "heartbeat"};
};

void register_remote_support_commands(CommandTable& table);

}  // namespace commands
