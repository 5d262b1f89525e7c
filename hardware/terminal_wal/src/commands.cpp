/*
 * Makes the journal functions callable by name through the command table. Each handler takes the
 * application and its required arguments from the call, runs one journal function, and passes the
 * result to answer(), which turns it into a success or failure answer. The command names and
 * argument keys are texts that callers must match exactly, as in "operationId". The handlers keep
 * no state of their own.
 */
#include "incident_journal.h"
#include "operation_journal.h"
#include "terminal_wal/terminal_wal.h"

namespace hardware::terminal_wal {
namespace {

using commands::Answer;
using commands::CallArgs;
using nlohmann::json;

Answer answer(const Result<json>& result) {
  return result ? Answer::success(*result) : Answer::failure(result.error());
}

// Success without a value is answered as null, which is what a put or an acknowledgement of
// incidents returns.
Answer answer(const Result<void>& result) { return result ? Answer::null() : Answer::failure(result.error()); }

// The condition tests whether the call succeeded, not the value it carries: a result holding false
// is still a success and is answered as false.
Answer answer(const Result<bool>& result) {
  return result ? Answer::success(json(*result)) : Answer::failure(result.error());
}

}  // namespace

void register_terminal_wal_commands(commands::CommandTable& table) {
  table.add_sync("terminal_wal_load", [](CallArgs& args) {
    auto& app = args.app();
    const auto scope = args.required<std::string>("scope");
    return answer(terminal_wal_load(app, scope));
  });
  table.add_sync("terminal_wal_write", [](CallArgs& args) {
    auto& app = args.app();
    const auto scope = args.required<std::string>("scope");
    const auto record = args.required<json>("record");
    return answer(terminal_wal_write(app, scope, record));
  });
  table.add_sync("terminal_wal_clear", [](CallArgs& args) {
    auto& app = args.app();
    const auto scope = args.required<std::string>("scope");
    const auto operation_id = args.required<std::string>("operationId");
    return answer(terminal_wal_clear(app, scope, operation_id));
  });

  // The incident commands are added as spawned blocking work, unlike the three synchronous ones
  // above; they read and write a journal file that may hold many events.
  table.add_spawned_blocking("terminal_incident_put", [](CallArgs& args) {
    auto& app = args.app();
    const auto event = args.required<json>("event");
    return answer(terminal_incident_put(app, event));
  });
  table.add_spawned_blocking("terminal_incident_list", [](CallArgs& args) {
    auto& app = args.app();
    const auto store_id = args.required<std::string>("storeId");
    return answer(terminal_incident_list(app, store_id));
  });
  table.add_spawned_blocking("terminal_incident_acknowledge", [](CallArgs& args) {
    auto& app = args.app();
    const auto ids = args.required<std::vector<std::string>>("eventIds");
    return answer(terminal_incident_acknowledge(app, ids));
  });
}

}  // namespace hardware::terminal_wal
