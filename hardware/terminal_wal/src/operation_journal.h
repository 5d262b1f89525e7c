#pragma once
// The terminal operation journal: twelve scopes, each holding at most one live
// record that names its operation in "operationId".

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/application.h"
#include "journal_store.h"

namespace hardware::terminal_wal {

// The process mutex of the terminal operation journal.
platform::PoisonableMutex& terminal_wal_lock();

// Runs `body` on the terminal operation journal with its process mutex and
// its lock file held.
template <class T, class Body>
Result<T> with_terminal_journal(commands::Application& app, Body body) {
  return with_locked_journal<T>(
      terminal_wal_lock(), "terminal WAL lock poisoned", [&] { return resolve_terminal_wal_path(app); },
      [&](const std::filesystem::path& path) { return body(journal_for(app, path)); });
}

// The live record of the scope, or null.
Result<nlohmann::json> terminal_wal_load(commands::Application& app, const std::string& scope);
Result<void> terminal_wal_write(commands::Application& app, const std::string& scope, const nlohmann::json& record);
// True when the live record carried this operation id and was cleared.
Result<bool> terminal_wal_clear(commands::Application& app, const std::string& scope,
                                const std::string& operation_id);

// The record's "operationId": a text of at most 128 bytes that is not blank.
Result<std::string> read_operation_id(const nlohmann::json& value, std::string_view label);

// Stores `record` as the live record of the scope unless another operation
// holds the scope, or (for the payment scopes) another payment scope.
Result<void> write_with_conflict_check(const Journal& journal, std::string_view scope, const nlohmann::json& record);

}  // namespace hardware::terminal_wal
