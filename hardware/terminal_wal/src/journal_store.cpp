#include "journal_store.h"

#include <chrono>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <variant>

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

constexpr std::string_view kDamagedDetail = "terminal WAL line is damaged";
constexpr std::string_view kIncompleteDetail = "terminal WAL line has no line feed (a write that never ended)";
constexpr std::string_view kUnendedDetail = "terminal WAL newest line has no line feed";

std::string quoted(std::string_view scope) { return json(scope).dump(-1, ' ', false, json::error_handler_t::replace); }

// The text of a member as every writer spells it, "key":"text", without
// parsing the piece; none when it is not there in that form.
std::optional<std::string_view> plain_text_member(std::string_view piece, std::string_view key) {
  const std::string marker = "\"" + std::string(key) + "\":\"";
  const std::size_t at = piece.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t begin = at + marker.size();
  const std::size_t end = piece.find('"', begin);
  if (end == std::string_view::npos) return std::nullopt;
  return piece.substr(begin, end - begin);
}

// The known scope that a piece names in the writers' own form.
std::optional<std::string_view> named_scope(std::string_view piece) {
  auto scope = plain_text_member(piece, "scope");
  if (!scope || !is_known_scope(*scope)) return std::nullopt;
  return scope;
}

// The protected payload that a damaged piece carries, as bytes.
std::optional<std::vector<std::uint8_t>> carried_blob(std::string_view piece) {
  const auto hex = plain_text_member(piece, "protectedPayload");
  if (!hex) return std::nullopt;
  auto blob = decode_protected_hex(*hex);
  if (!blob) return std::nullopt;
  return std::move(*blob);
}

// Whether the payload that a damaged piece carries opens under the scope's
// protection: the payload then belongs to that scope, whatever became of the
// rest of the line.
bool payload_opens_under(std::string_view piece, std::string_view scope) {
  const auto blob = carried_blob(piece);
  return blob && unprotect_wal_payload(*blob, scope);
}

// What a lookup finds for a scope, scanning from the end: its last readable
// line, or its last line damaged (and why); and the damaged pieces that name
// no scope, met on the way.
struct LiveLine {
  std::optional<json> line;
  std::optional<std::string_view> damaged;
  std::string_view damaged_detail = kDamagedDetail;
  std::vector<std::string_view> unnamed_damaged;
};

LiveLine find_live_line(std::string_view contents, std::string_view scope) {
  const std::string quoted_scope = quoted(scope);
  LiveLine found;
  const std::string_view complete = complete_lines(contents);
  if (const std::string_view unended = contents.substr(complete.size()); !unended.empty()) {
    if (const auto salvaged = salvage_damaged_piece(unended); salvaged && salvaged->scope == scope) {
      found.damaged = unended;
      found.damaged_detail = kUnendedDetail;
      return found;
    }
  }
  visit_lines_backwards(complete, [&](std::string_view piece) {
    if (is_blank_piece(piece)) return false;
    // Another scope's line, judged without parsing it: a lookup passes over
    // the other scopes' lines at the speed of a text search.
    const auto named = named_scope(piece);
    const bool contains_scope = piece.find(quoted_scope) != std::string_view::npos;
    if (named && *named != scope && !contains_scope) return false;
    if (auto line = parse_line(piece); line && is_known_scope((*line)["scope"].get_ref<const std::string&>())) {
      if ((*line)["scope"].get_ref<const std::string&>() != scope) return false;
      found.line = std::move(line);
      return true;
    }
    // A damaged piece that may be this scope's newest line: the scope's
    // record cannot be told, and an older line must not stand in for it.
    if (contains_scope || (!named && payload_opens_under(piece, scope))) {
      found.damaged = piece;
      return true;
    }
    if (!named) found.unnamed_damaged.push_back(piece);
    return false;
  });
  return found;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

std::string unreadable_text(std::string_view scope, std::string_view detail) {
  return std::string(kUnreadablePrefix) + std::string(scope) + ":" + std::string(detail);
}

// Standard error gets the whole error text; the transaction log the entry's
// reason.
void report_quarantined(const Journal& journal, std::string_view scope, std::string_view what,
                        const std::string& unreadable, const std::string& reason) {
  std::cerr << "[terminal_wal] quarantined " << what << ": " << unreadable << "\n";
  if (journal.transaction_log) {
    journal.transaction_log("terminal_wal_quarantined", scope, 0, json{{"reason", reason}, {"scope", scope}});
  }
}

// Appends one entry to the quarantine file beside the journal, synced, on a
// line of its own: an entry that a kill cut short is left without its line
// feed, and the next one must not be glued to it.
Result<void> append_quarantine_entry(const Journal& journal, const json& entry) {
  auto file = platform::OutputFile::open_append(journal.path.parent_path() / kQuarantineFileName);
  if (!file) return error("terminal WAL quarantine open failed: " + file.error());
  std::string text;
  try {
    text = entry.dump();
  } catch (const json::exception& e) {
    return error(std::string("terminal WAL quarantine serialization failed: ") + e.what());
  }
  text += '\n';
  auto last = file->last_byte();
  if (!last) return error("terminal WAL quarantine write failed: " + last.error());
  if (*last && **last != '\n') text.insert(text.begin(), '\n');
  auto written = file->write(text);
  if (written) written = file->sync();
  if (!written) return error("terminal WAL quarantine write failed: " + written.error());
  return {};
}

// What tells one kept piece from another in the quarantine file: its length
// and its kept bytes in hexadecimal ("lineLength", "lineHex"). An entry
// written before lengths were kept holds its whole piece.
std::string kept_piece_key(std::uint64_t length, std::string_view kept_hex) {
  return std::to_string(length) + ":" + std::string(kept_hex.substr(0, 2 * kQuarantinedLineBytes));
}

std::optional<std::string> kept_piece_key_of_entry(std::string_view entry) {
  const auto hex = plain_text_member(entry, "lineHex");
  if (!hex) return std::nullopt;
  std::uint64_t length = hex->size() / 2;
  constexpr std::string_view kLengthMarker = "\"lineLength\":";
  if (const std::size_t at = entry.find(kLengthMarker); at != std::string_view::npos) {
    const std::string_view digits = entry.substr(at + kLengthMarker.size(), 20);
    length = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') break;
      length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
  }
  return kept_piece_key(length, *hex);
}

json quarantine_entry(const Journal& journal, std::string_view scope, const std::string& reason, json record) {
  return {{"quarantinedAt", platform::format_rfc3339_utc(journal.clock.now())},
          {"reason", reason},
          {"record", std::move(record)},
          {"scope", scope}};
}

// The live record of `scope` could not be read (`unreadable`): its last line,
// readable as JSON or damaged, goes to the quarantine file, and a tombstone
// supersedes it.
Result<void> append_record(const Journal& journal, QuarantineFile& quarantined, std::string_view scope,
                           const json& payload);

Result<void> quarantine(const Journal& journal, QuarantineFile& quarantined, std::string_view scope,
                        const std::string& unreadable, const LiveLine& found) {
  if (found.damaged) {
    auto written = quarantined.keep_damaged_piece(*found.damaged, scope, found.damaged_detail);
    if (!written) return platform::Error{written.error()};
  } else {
    const std::string reason = platform::first_characters(unreadable, kQuarantineReasonCharacters);
    if (auto written = append_quarantine_entry(
            journal, quarantine_entry(journal, scope, reason, found.line ? *found.line : json(nullptr)));
        !written) {
      return written;
    }
    report_quarantined(journal, scope, "unreadable " + std::string(scope) + " record", unreadable, reason);
  }
  return append_record(journal, quarantined, scope, nullptr);
}

// Writes one line and its line feed at the end of the journal, synced.
Result<void> write_line(const Journal& journal, std::string_view line) {
  std::error_code ec;
  std::uint64_t size_before = std::filesystem::file_size(journal.path, ec);
  const bool size_known = !ec || ec == std::errc::no_such_file_or_directory;
  if (ec) size_before = 0;
  Result<void> written;
  bool created = false;
  {
    auto file = platform::OutputFile::open_append(journal.path);
    if (!file) return error("terminal WAL append open failed: " + file.error());
    created = file->created();
    std::string bytes(line);
    bytes += '\n';
    // One write for the line and its line feed, so that a crash cannot split
    // them, then the flush to disk.
    written = file->write(bytes);
    if (written) written = file->sync();
    if (written && created) written = platform::sync_directory(journal.path.parent_path());
  }
  if (!written) {
    // A write reported as failed must not be read back later: take back
    // whatever of it reached the file. When even that fails, the line lacks
    // its line feed or its sync, and the next append settles it.
    std::error_code ignored;
    if (size_known) std::filesystem::resize_file(journal.path, size_before, ignored);
    return error("terminal WAL durable write failed: " + written.error());
  }
  return {};
}

// Settles a piece that the last write left without its line feed, before
// anything is written behind it (see append_wal_record). `tombstone_next`
// names the scope whose tombstone the caller writes next, when it does: a
// record set aside there needs no tombstone of its own.
Result<void> settle_unended_piece(const Journal& journal, QuarantineFile& quarantined,
                                  std::string_view tombstone_next = {}) {
  {
    // The common case, a journal that ends with its line feed (or does not
    // exist yet: the append that creates it syncs its folder), costs one
    // byte of reading.
    std::error_code ec;
    if (!std::filesystem::exists(journal.path, ec)) return {};
    auto file = platform::OutputFile::open_append(journal.path);
    if (!file) return error("terminal WAL append open failed: " + file.error());
    auto last = file->last_byte();
    if (!last) return error("terminal WAL durable write failed: " + last.error());
    if (!*last || **last == '\n') return {};
  }
  auto contents = platform::read_file_if_exists(journal.path);
  if (!contents) return error("terminal WAL append open failed: " + contents.error());
  if (!*contents || (*contents)->empty() || (*contents)->back() == '\n') return {};
  const std::string_view text = **contents;
  const std::string_view complete = complete_lines(text);
  const std::string_view unended = text.substr(complete.size());
  const auto salvaged = salvage_damaged_piece(unended);
  if (salvaged && is_incident_scope(salvaged->scope)) {
    auto file = platform::OutputFile::open_append(journal.path);
    if (!file) return error("terminal WAL append open failed: " + file.error());
    if (auto ended = file->write("\n"); !ended) return error("terminal WAL durable write failed: " + ended.error());
    return {};
  }
  std::string scope;
  if (salvaged) {
    scope = salvaged->scope;
  } else if (const auto scopes = scopes_of_damaged_piece(unended); !scopes.empty()) {
    scope = scopes.front();
  }
  auto kept = quarantined.keep_damaged_piece(unended, scope, salvaged ? kUnendedDetail : kIncompleteDetail);
  if (!kept) return platform::Error{kept.error()};
  std::error_code ec;
  std::filesystem::resize_file(journal.path, complete.size(), ec);
  if (ec) return error("terminal WAL durable write failed: " + platform::os_error_text(ec.value()));
  if (!salvaged || salvaged->scope == tombstone_next) return {};
  auto tombstone = build_wal_line(salvaged->scope, nullptr, journal.clock.now());
  if (!tombstone) return platform::Error{tombstone.error()};
  return write_line(journal, *tombstone);
}

Result<void> append_line(const Journal& journal, QuarantineFile& quarantined, std::string_view scope,
                         const json& payload, std::string_view line) {
  if (auto settled = settle_unended_piece(journal, quarantined, payload.is_null() ? scope : std::string_view());
      !settled) {
    return settled;
  }
  return write_line(journal, line);
}

// "compact-{pid}-{nanoseconds since 1970}.tmp" beside the journal.
std::string compaction_temp_name() {
  const std::int64_t nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return "compact-" + std::to_string(platform::current_process_id()) + "-" + std::to_string(nanos) + ".tmp";
}

bool is_compaction_temp_name(const std::string& name) { return name.starts_with("compact-") && name.ends_with(".tmp"); }

// Temporary files of compactions that were killed before their rename: the
// journal they were to replace is intact, so they hold nothing of their own.
// Only one compaction of this folder runs at a time (the caller holds the
// lock file), so none of them is in use.
void remove_leftover_compaction_files(const std::filesystem::path& dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (it->is_regular_file(ignored) && is_compaction_temp_name(it->path().filename().string())) {
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

}  // namespace

std::optional<json> parse_line(std::string_view piece) {
  json line = json::parse(piece, nullptr, /*allow_exceptions=*/false);
  if (!line.is_object()) return std::nullopt;
  const auto scope = line.find("scope");
  if (scope == line.end() || !scope->is_string()) return std::nullopt;
  return line;
}

std::string_view complete_lines(std::string_view contents) {
  const std::size_t last = contents.rfind('\n');
  return last == std::string_view::npos ? std::string_view() : contents.substr(0, last + 1);
}

bool is_blank_piece(std::string_view piece) {
  return piece.find_first_not_of(" \t\r") == std::string_view::npos;
}

std::vector<std::string> scopes_of_damaged_piece(std::string_view piece) {
  std::vector<std::string> scopes;
  for (const std::string_view scope : kTerminalWalScopes) {
    if (piece.find(quoted(scope)) != std::string_view::npos) scopes.emplace_back(scope);
  }
  const std::string incident_marker = "\"" + std::string(kIncidentScopePrefix);
  for (std::size_t at = piece.find(incident_marker); at != std::string_view::npos;
       at = piece.find(incident_marker, at + 1)) {
    const std::size_t end = piece.find('"', at + 1);
    if (end == std::string_view::npos) break;
    const std::string_view scope = piece.substr(at + 1, end - at - 1);
    if (is_incident_scope(scope)) scopes.emplace_back(scope);
  }
  if (const auto blob = scopes.empty() ? carried_blob(piece) : std::nullopt) {
    for (const std::string_view scope : kTerminalWalScopes) {
      if (unprotect_wal_payload(*blob, scope)) {
        scopes.emplace_back(scope);
        break;
      }
    }
  }
  return scopes;
}

std::optional<SalvagedRecord> salvage_damaged_piece(std::string_view piece) {
  const auto scope = named_scope(piece);
  if (!scope) return std::nullopt;
  const auto blob = carried_blob(piece);
  if (!blob) return std::nullopt;
  const auto plain = unprotect_wal_payload(*blob, *scope);
  if (!plain) return std::nullopt;
  json payload = json::parse(plain->text(), nullptr, /*allow_exceptions=*/false);
  if (payload.is_discarded()) return std::nullopt;
  SalvagedRecord salvaged{std::string(*scope), std::nullopt};
  if (!payload.is_null()) salvaged.payload = std::move(payload);
  return salvaged;
}

Result<bool> QuarantineFile::keep_damaged_piece(std::string_view piece, std::string_view scope,
                                                std::string_view detail) {
  const bool whole = piece.size() <= kQuarantinedLineBytes;
  const std::string kept_hex = to_hex(piece.substr(0, kQuarantinedLineBytes));
  std::string key = kept_piece_key(piece.size(), kept_hex);
  // A damaged line stays in the journal until compaction passes it, so the
  // same line is met again: one entry, one report.
  if (!held_) {
    auto text = platform::read_file_if_exists(journal_.path.parent_path() / kQuarantineFileName);
    if (!text) return error("terminal WAL quarantine read failed: " + text.error());
    held_.emplace();
    if (*text) {
      visit_lines_backwards(**text, [&](std::string_view entry) {
        if (auto held_key = kept_piece_key_of_entry(entry)) held_->insert(std::move(*held_key));
        return false;
      });
    }
  }
  if (held_->contains(key)) return false;

  const std::string unreadable = unreadable_text(scope, detail);
  const std::string reason = platform::first_characters(unreadable, kQuarantineReasonCharacters);
  json record = whole ? json::parse(piece, nullptr, /*allow_exceptions=*/false) : json();
  if (!record.is_object()) record = nullptr;
  json entry = quarantine_entry(journal_, scope, reason, std::move(record));
  entry["lineHex"] = kept_hex;
  entry["lineLength"] = piece.size();
  if (auto written = append_quarantine_entry(journal_, entry); !written) return platform::Error{written.error()};
  held_->insert(std::move(key));
  report_quarantined(journal_, scope, "unreadable journal line", unreadable, reason);
  return true;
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

namespace {

Result<void> compact(const Journal& journal, QuarantineFile& quarantined);

Result<void> append_record(const Journal& journal, QuarantineFile& quarantined, std::string_view scope,
                           const json& payload) {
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
    if (auto compacted = compact(journal, quarantined); !compacted) {
      std::cerr << "[terminal_wal] threshold compaction failed: " << compacted.error() << "\n";
    }
  }
  return append_line(journal, quarantined, scope, payload, *line);
}

}  // namespace

Result<void> append_wal_record(const Journal& journal, std::string_view scope, const json& payload) {
  QuarantineFile quarantined(journal);
  return append_record(journal, quarantined, scope, payload);
}

Result<void> append_wal_record_on_new_line(const Journal& journal, std::string_view scope, const json& payload) {
  QuarantineFile quarantined(journal);
  // The line feed must not end a piece that a failed write left behind.
  if (auto settled = settle_unended_piece(journal, quarantined); !settled) return settled;
  {
    auto file = platform::OutputFile::open_append(journal.path);
    if (!file) return platform::Error{file.error()};
    auto written = file->write("\n");
    // The record's own append finds the file there and syncs only the file.
    if (written && file->created()) written = platform::sync_directory(journal.path.parent_path());
    if (!written) return written;
  }
  return append_record(journal, quarantined, scope, payload);
}

std::uint64_t journal_file_size(const std::filesystem::path& journal_path) {
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(journal_path, ec);
  return ec ? 0 : size;
}

namespace {

// The whole journal; none when it does not exist.
Result<std::optional<std::string>> read_journal(const std::filesystem::path& journal_path) {
  auto file = platform::InputFile::open_if_exists(journal_path);
  if (!file) return error("terminal WAL open failed: " + file.error());
  if (!*file) return std::optional<std::string>();
  auto contents = (*file)->read_all();
  if (!contents) return error("terminal WAL read failed: " + contents.error());
  return std::optional<std::string>(std::move(*contents));
}

Result<std::optional<json>> live_record(const LiveLine& found, std::string_view scope) {
  if (found.damaged) return error(unreadable_text(scope, found.damaged_detail));
  if (!found.line) return std::optional<json>();
  auto payload = decode_wal_payload(*found.line, scope);
  if (!payload) return error(unreadable_text(scope, payload.error()));
  return payload;
}

}  // namespace

Result<std::optional<json>> read_journal_records(const std::filesystem::path& journal_path, std::string_view scope) {
  auto contents = read_journal(journal_path);
  if (!contents) return platform::Error{contents.error()};
  if (!*contents) return std::optional<json>();
  return live_record(find_live_line(**contents, scope), scope);
}

Result<std::optional<json>> load_scope_record(const Journal& journal, std::string_view scope) {
  auto contents = read_journal(journal.path);
  if (!contents) return platform::Error{contents.error()};
  if (!*contents) return std::optional<json>();
  const LiveLine found = find_live_line(**contents, scope);
  QuarantineFile quarantined(journal);
  // Damaged lines that name no scope are reported here, where they are met;
  // they may have been any scope's, so this scope's record stands.
  for (const std::string_view piece : found.unnamed_damaged) {
    auto kept = quarantined.keep_damaged_piece(piece, "", kDamagedDetail);
    if (!kept) return platform::Error{kept.error()};
  }
  auto record = live_record(found, scope);
  if (record || !record.error().starts_with(kUnreadablePrefix)) return record;
  if (auto done = quarantine(journal, quarantined, scope, record.error(), found); !done) {
    return platform::Error{done.error()};
  }
  return std::optional<json>();
}

Result<void> compact_journal(const Journal& journal) {
  QuarantineFile quarantined(journal);
  return compact(journal, quarantined);
}

namespace {

Result<void> compact(const Journal& journal, QuarantineFile& quarantined) {
  const auto dir = journal.path.parent_path();
  remove_leftover_compaction_files(dir);
  if (auto settled = settle_unended_piece(journal, quarantined); !settled) return settled;
  auto contents = platform::read_file_if_exists(journal.path);
  if (!contents) return error("terminal WAL compact read failed: " + contents.error());
  if (!*contents) return {};

  // The last line of each scope: a readable line, or a damaged piece that
  // names it (kept as it is, so that the scope stays unreadable rather than
  // falling back to an older record). The journal ends with its line feed.
  std::map<std::string, std::variant<json, std::string_view>> last_by_scope;  // byte order of the scope names
  std::string_view rest = complete_lines(**contents);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view piece = rest.substr(0, end);
    rest = rest.substr(end + 1);
    if (is_blank_piece(piece)) continue;
    if (auto line = parse_line(piece); line && is_known_scope((*line)["scope"].get_ref<const std::string&>())) {
      std::string scope = (*line)["scope"].get<std::string>();
      last_by_scope.insert_or_assign(std::move(scope), std::move(*line));
      continue;
    }
    // Nothing that could not be read leaves the journal before its copy is
    // in the quarantine file.
    const auto scopes = scopes_of_damaged_piece(piece);
    auto kept = quarantined.keep_damaged_piece(piece, scopes.empty() ? "" : scopes.front(), kDamagedDetail);
    if (!kept) return platform::Error{kept.error()};
    for (const auto& scope : scopes) last_by_scope.insert_or_assign(scope, piece);
  }

  std::string compacted;
  std::set<const char*> written_pieces;  // a damaged piece that names two scopes is written once
  for (const auto& [scope, last] : last_by_scope) {
    if (const auto* piece = std::get_if<std::string_view>(&last)) {
      if (written_pieces.insert(piece->data()).second) {
        compacted.append(*piece);
        compacted += '\n';
      }
      continue;
    }
    const json& line = std::get<json>(last);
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
  if (auto replaced = platform::replace_file(temporary, journal.path); !replaced) {
    std::filesystem::remove(temporary, ignored);
    return error("terminal WAL compact replace failed: " + replaced.error());
  }
  if (auto synced = platform::sync_directory(dir); !synced) {
    return error("terminal WAL compact replace failed: " + synced.error());
  }
  return {};
}

}  // namespace
}  // namespace hardware::terminal_wal
