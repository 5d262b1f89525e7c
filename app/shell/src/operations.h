#pragma once
// The shell's own operations ("shell:…" names), called through the same
// invoke as the native commands. Each reads its arguments with the command
// layer's reader (same error texts) and answers through the call's reply,
// at once or later (a dialog answers when the user has chosen).

#include <functional>
#include <map>
#include <string>

#include "commands/call.h"
#include "commands/command_table.h"

namespace app_shell {

using Operation = std::function<void(commands::CallArgs& args, const commands::Reply& reply)>;

class OperationTable {
 public:
  void add(std::string name, Operation operation);

  // Runs the operation named by the call; an argument error, or any other
  // failure before the operation answers, becomes the call's failure.
  // Unknown names answer "Command {name} not found".
  void run(commands::Call& call) const;

 private:
  std::map<std::string, Operation, std::less<>> operations_;
};

}  // namespace app_shell
