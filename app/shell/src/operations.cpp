/*
 * Maps operation names to handlers and runs the one a call names, turning an unknown name or a
 * thrown std::exception into a failure reply instead of letting it reach the caller.
 */
#include "operations.h"

#include <stdexcept>

namespace app_shell {

void OperationTable::add(std::string name, Operation operation) {
  // emplace keeps an existing entry, so a duplicate name throws and the first handler stays.
  if (!operations_.emplace(std::move(name), std::move(operation)).second) {
    throw std::logic_error("shell operation registered twice");
  }
}

void OperationTable::run(commands::Call& call) const {
  const auto found = operations_.find(call.name);
  if (found == operations_.end()) {
    call.reply(commands::Answer::failure(commands::command_not_found_text(call.name)));
    return;
  }
  commands::CallArgs args(call);
  try {
    found->second(args, call.reply);
  } catch (const std::exception& e) {
    call.reply(commands::Answer::failure(e.what()));
  }
}

}  // namespace app_shell
