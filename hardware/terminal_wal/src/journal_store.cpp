#include "journal_store.h"

#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <system_error>

#include "commands/application.h"
#include "platform/process.h"
#include "platform/text.h"
#include "scopes.h"
#include "terminal_wal/terminal_wal.h"
#include "wal_line.h"

namespace hardware::terminal_wal {
namespace {

using nlohmann::json;
using platform::error;

constexpr std::size_t kQuarantineReasonCharacters = 300;
constexpr std::string_view kUnreadablePrefix = "TERMINAL_WAL_UNREADABLE:";

// Whether a piece can be a line of the scope whose JSON text is
// `quoted_scope`, judged without parsing it: a line whose "scope" member is
// that text holds it in double quotes, unless it spells a character as a
// backslash escape. A lookup thus parses only the lines that may match and
// passes over the rest at the speed of a text search.
bool may_be_line_of(std::string_view piece, std::string_view quoted_scope) {
  return piece.find(quoted_scope) != std::string_view::npos || piece.find('\\') != std::string_view::npos;
}

// The last line of the file whose scope is `scope`.
std::optional<json> find_live_line(std::string_view contents, std::string_view scope) {
  const std::string quoted_scope = json(scope).dump(-1, ' ', false, json::error_handler_t::replace);
  std::optional<json> found;
  visit_lines_backwards(contents, [&](std::string_view piece) {
    if (!may_be_line_of(piece, quoted_scope)) return false;
    auto line = parse_line(piece);
    if (!line || (*line)["scope"].get_ref<const std::string&>() != scope) return false;
    found = std::move(line);
    return true;
  });
  return found;
}

Result<void> append_line(const Journal& journal, std::string_view line) {
  auto file = platform::OutputFile::open_append(journal.path);
  if (!file) return error("terminal WAL append open failed: " + file.error());
  // A line left without its line feed by an interrupted write would glue
  // itself to this record and hide it from every reader: end it first.
  auto last = file->last_byte();
  if (!last) return error("terminal WAL durable write failed: " + last.error());
  std::string bytes;
  if (*last && **last != '\n') bytes = "\n";
  bytes.append(line);
  bytes += '\n';
  // One write for the line and its line feed, so that a crash cannot split
  // them, then the flush to disk.
  auto written = file->write(bytes);
  if (written) written = file->sync();
  if (written && file->created()) written = platform::sync_directory(journal.path.parent_path());
  if (!written) return error("terminal WAL durable write failed: " + written.error());
  return {};
}

// "compact-{pid}-{nanoseconds since 1970}.tmp" beside the journal.
std::string compaction_temp_name() {
  const std::int64_t nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return "compact-" + std::to_string(platform::current_process_id()) + "-" + std::to_string(nanos) + ".tmp";
}

Result<void> quarantine(const Journal& journal, std::string_view scope, const std::string& unreadable) {
  auto contents = platform::read_file(journal.path);
  if (!contents) return error("terminal WAL quarantine read failed: " + contents.error());
  std::optional<json> record = find_live_line(*contents, scope);
  const std::string reason = platform::first_characters(unreadable, kQuarantineReasonCharacters);
  const json entry = {{"quarantinedAt", platform::format_rfc3339_utc(journal.clock.now())},
                      {"reason", reason},
                      {"record", record ? *record : json(nullptr)},
                      {"scope", scope}};

  auto file = platform::OutputFile::open_append(journal.path.parent_path() / kQuarantineFileName);
  if (!file) return error("terminal WAL quarantine open failed: " + file.error());
  std::string text;
  try {
    text = entry.dump();
  } catch (const json::exception& e) {
    return error(std::string("terminal WAL quarantine serialization failed: ") + e.what());
  }
  text += '\n';
  auto written = file->write(text);
  if (written) written = file->sync();
  if (!written) return error("terminal WAL quarantine write failed: " + written.error());

  if (auto tombstone = append_wal_record(journal, scope, nullptr); !tombstone) return tombstone;
  std::cerr << "[terminal_wal] quarantined unreadable " << scope << " record: " << unreadable << "\n";
  if (journal.transaction_log) {
    journal.transaction_log("terminal_wal_quarantined", scope, 0, json{{"reason", reason}, {"scope", scope}});
  }
  return {};
}

}  // namespace

std::optional<json> parse_line(std::string_view piece) {
  json line = json::parse(piece, nullptr, /*allow_exceptions=*/false);
  if (!line.is_object()) return std::nullopt;
  const auto scope = line.find("scope");
  if (scope == line.end() || !scope->is_string()) return std::nullopt;
  return line;
}

Journal journal_for(commands::Application& app, std::filesystem::path path) {
  Journal journal{std::move(path)};
  if (const auto* clock = app.states().try_get<platform::Clock>()) journal.clock = *clock;
  if (const auto* log = app.states().try_get<TransactionLogWriter>(); log && log->append) {
    journal.transaction_log = [&app, append = log->append](std::string_view kind, std::string_view payment_method,
                                                           std::uint32_t amount, json entry) {
      append(app, kind, payment_method, amount, std::move(entry));
    };
  }
  return journal;
}

Result<std::filesystem::path> resolve_terminal_wal_path(const commands::Application& app) {
  auto dir = app.resolve_app_data_dir();
  if (!dir) return error("terminal WAL directory resolution failed: " + dir.error());
  if (auto made = platform::create_directories(*dir); !made) {
    return error("terminal WAL directory creation failed: " + made.error());
  }
  return *dir / kTerminalJournalFileName;
}

Result<JournalOsLock> acquire_journal_os_lock(const std::filesystem::path& journal_path) {
  const auto dir = journal_path.parent_path();
  if (dir.empty()) return error("terminal WAL lock directory is unavailable");
  auto lock = platform::FileLock::open(dir / kLockFileName);
  if (!lock) return error("terminal WAL OS lock open failed: " + lock.error());
  if (auto held = lock->lock(); !held) return error("terminal WAL OS lock acquisition failed: " + held.error());
  return lock;
}

Result<void> append_wal_record(const Journal& journal, std::string_view scope, const json& payload) {
  auto line = build_wal_line(scope, payload, journal.clock.now());
  if (!line) return platform::Error{line.error()};

  std::error_code ec;
  std::uint64_t size = std::filesystem::file_size(journal.path, ec);
  if (ec == std::errc::no_such_file_or_directory) {
    size = 0;
  } else if (ec) {
    return error("terminal WAL metadata read failed: " + platform::os_error_text(ec.value()));
  }
  const std::uint64_t line_bytes = line->size();
  const bool reaches_threshold =
      line_bytes >= kCompactionThreshold || size >= kCompactionThreshold - line_bytes;
  if (!payload.is_null() && reaches_threshold) {
    if (auto compacted = compact_journal(journal.path); !compacted) {
      std::cerr << "[terminal_wal] threshold compaction failed: " << compacted.error() << "\n";
    }
  }
  return append_line(journal, *line);
}

Result<void> append_wal_record_on_new_line(const Journal& journal, std::string_view scope, const json& payload) {
  {
    auto file = platform::OutputFile::open_append(journal.path);
    if (!file) return platform::Error{file.error()};
    auto written = file->write("\n");
    // The record's own append finds the file there and syncs only the file.
    if (written && file->created()) written = platform::sync_directory(journal.path.parent_path());
    if (!written) return written;
  }
  return append_wal_record(journal, scope, payload);
}

std::uint64_t journal_file_size(const std::filesystem::path& journal_path) {
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(journal_path, ec);
  return ec ? 0 : size;
}

Result<std::optional<json>> read_journal_records(const std::filesystem::path& journal_path, std::string_view scope) {
  auto file = platform::InputFile::open_if_exists(journal_path);
  if (!file) return error("terminal WAL open failed: " + file.error());
  if (!*file) return std::optional<json>();
  auto contents = (*file)->read_all();
  if (!contents) return error("terminal WAL read failed: " + contents.error());
  const std::optional<json> line = find_live_line(*contents, scope);
  if (!line) return std::optional<json>();
  auto payload = decode_wal_payload(*line, scope);
  if (!payload) return error(std::string(kUnreadablePrefix) + std::string(scope) + ":" + payload.error());
  return payload;
}

Result<std::optional<json>> load_scope_record(const Journal& journal, std::string_view scope) {
  auto record = read_journal_records(journal.path, scope);
  if (record || !record.error().starts_with(kUnreadablePrefix)) return record;
  if (auto quarantined = quarantine(journal, scope, record.error()); !quarantined) {
    return platform::Error{quarantined.error()};
  }
  return std::optional<json>();
}

Result<void> compact_journal(const std::filesystem::path& journal_path) {
  auto contents = platform::read_file_if_exists(journal_path);
  if (!contents) return error("terminal WAL compact read failed: " + contents.error());
  if (!*contents) return {};

  std::map<std::string, json> last_by_scope;  // byte order of the scope names
  std::string_view rest = **contents;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    auto line = parse_line(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line) continue;
    std::string scope = (*line)["scope"].get<std::string>();
    if (!is_terminal_wal_scope(scope) && !is_incident_scope(scope)) continue;
    last_by_scope.insert_or_assign(std::move(scope), std::move(*line));
  }

  std::string compacted;
  for (const auto& [scope, line] : last_by_scope) {
    auto payload = decode_wal_payload(line, scope);
    // A tombstone drops the scope; an unreadable line is kept for whoever
    // can read it (another user, a later quarantine).
    if (payload && !*payload) continue;
    try {
      compacted += line.dump();
    } catch (const json::exception& e) {
      return error(std::string("terminal WAL compact serialization failed: ") + e.what());
    }
    compacted += '\n';
  }

  const auto dir = journal_path.parent_path();
  const auto temporary = dir / compaction_temp_name();
  Result<void> written;
  {
    auto file = platform::OutputFile::create_new(temporary);
    if (!file) return error("terminal WAL compact temp open failed: " + file.error());
    written = file->write(compacted);
    if (written) written = file->sync();
  }
  std::error_code ignored;
  if (!written) {
    std::filesystem::remove(temporary, ignored);
    return error("terminal WAL compact durable write failed: " + written.error());
  }
  if (auto replaced = platform::replace_file(temporary, journal_path); !replaced) {
    std::filesystem::remove(temporary, ignored);
    return error("terminal WAL compact replace failed: " + replaced.error());
  }
  if (auto synced = platform::sync_directory(dir); !synced) {
    return error("terminal WAL compact replace failed: " + synced.error());
  }
  return {};
}

}  // namespace hardware::terminal_wal
