/*
 * Loads, replaces and clears the live record of a journal scope, with the operation id deciding
 * who may replace or remove it. The entry points check their arguments before entering
 * with_terminal_journal, so a bad scope is refused without taking the lock. Writes go through
 * write_with_conflict_check, which reads the live records and then appends on the strength of what
 * it read; it takes no lock itself, so its caller must already hold the journal's.
 */
#include "operation_journal.h"

#include <iostream>

#include "platform/text.h"
#include "scopes.h"

namespace hardware::terminal_wal {
namespace {

using nlohmann::json;
using platform::error;

constexpr std::size_t kMaxOperationIdBytes = 128;

}  // namespace

platform::PoisonableMutex& terminal_wal_lock() {
  static platform::PoisonableMutex mutex;
  return mutex;
}

Result<std::string> read_operation_id(const json& value, std::string_view label) {
  const auto id = value.find("operationId");
  if (id == value.end() || !id->is_string()) {
    return error("terminal WAL " + std::string(label) + " has no operation id");
  }
  const auto& text = id->get_ref<const std::string&>();
  // The limit counts bytes, not characters. Trimming only tests for blankness and the id is
  // returned untrimmed, so "A" and "A " name different operations.
  if (text.size() > kMaxOperationIdBytes || platform::trim_unicode_space(text).empty()) {
    return error("terminal WAL " + std::string(label) + " has an invalid operation id");
  }
  return text;
}

Result<void> write_with_conflict_check(const Journal& journal, std::string_view scope, const json& record) {
  auto operation_id = read_operation_id(record, "record");
  if (!operation_id) return platform::Error{operation_id.error()};

  auto live = load_scope_record(journal, scope);
  if (!live) return platform::Error{live.error()};
  // Two layers are tested: a false `live` is a failed read, while a false `*live` is a scope with
  // no live record.
  if (*live) {
    auto live_id = read_operation_id(**live, "live record");
    if (!live_id) return platform::Error{live_id.error()};
    if (*live_id != *operation_id) {
      return error("TERMINAL_WAL_OPERATION_CONFLICT:" + std::string(scope) + ":" + *live_id);
    }
    // The same operation may overwrite its own record, for example step 2 over step 1, and it does
    // so without looking at the other payment scopes.
    return append_wal_record(journal, scope, record);
  }

  if (std::find(kPaymentScopeFamily.begin(), kPaymentScopeFamily.end(), scope) != kPaymentScopeFamily.end()) {
    // Only one payment operation may be under way: any live record in
    // another payment scope blocks, whatever operation it names.
    for (std::string_view other : kPaymentScopeFamily) {
      if (other == scope) continue;
      auto other_live = load_scope_record(journal, other);
      if (!other_live) return platform::Error{other_live.error()};
      if (!*other_live) continue;
      // The id is needed just for the message, but a record whose id can't be read still stops the
      // write with its own error.
      auto other_id = read_operation_id(**other_live, "live payment record");
      if (!other_id) return platform::Error{other_id.error()};
      return error("TERMINAL_WAL_PAYMENT_SCOPE_CONFLICT:" + std::string(other) + ":" + *other_id);
    }
  }
  return append_wal_record(journal, scope, record);
}

Result<json> terminal_wal_load(commands::Application& app, const std::string& scope) {
  if (!is_terminal_wal_scope(scope)) return error("invalid terminal WAL scope");
  return with_terminal_journal<json>(app, [&](const Journal& journal) -> Result<json> {
    auto live = load_scope_record(journal, scope);
    if (!live) return platform::Error{live.error()};
    return *live ? std::move(**live) : json(nullptr);
  });
}

Result<void> terminal_wal_write(commands::Application& app, const std::string& scope, const json& record) {
  if (!is_terminal_wal_scope(scope) || !record.is_object()) return error("invalid terminal WAL scope or record");
  return with_terminal_journal<void>(
      app, [&](const Journal& journal) { return write_with_conflict_check(journal, scope, record); });
}

Result<bool> terminal_wal_clear(commands::Application& app, const std::string& scope, const std::string& operation_id) {
  if (!is_terminal_wal_scope(scope) || operation_id.empty() || operation_id.size() > kMaxOperationIdBytes) {
    return error("invalid terminal WAL scope or operation id");
  }
  return with_terminal_journal<bool>(app, [&](const Journal& journal) -> Result<bool> {
    auto live = load_scope_record(journal, scope);
    if (!live) return platform::Error{live.error()};
    if (!*live) return false;
    const auto live_id = (*live)->find("operationId");
    // A missing, non-string or different id yields false rather than an error, and the record
    // stays live.
    if (live_id == (*live)->end() || !live_id->is_string() || *live_id != operation_id) return false;
    // Clearing appends a null record for the scope instead of editing earlier lines.
    if (auto cleared = append_wal_record(journal, scope, nullptr); !cleared) return platform::Error{cleared.error()};
    // The null record is already appended here, so a failed compaction is logged and the call
    // still answers true.
    if (auto compacted = compact_journal(journal); !compacted) {
      std::cerr << "[terminal_wal] post-clear compaction failed: " << compacted.error() << "\n";
    }
    return true;
  });
}

}  // namespace hardware::terminal_wal
