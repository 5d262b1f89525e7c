#pragma once
// The journal store: an append-only JSON-lines file of journal lines in which
// the last line of a scope is that scope's live record. Every operation here
// expects its caller to hold the journal's process mutex and its lock file
// (see with_locked_journal).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/poisonable_mutex.h"
#include "platform/result.h"

namespace commands {
class Application;
}

namespace hardware::terminal_wal {

using platform::Result;

// The card transaction log's writer: kind, payment method, amount, entry.
using TransactionLog =
    std::function<void(std::string_view kind, std::string_view payment_method, std::uint32_t amount, nlohmann::json entry)>;

// What a journal operation works on: the file, the clock that dates lines and
// quarantine entries, and where a quarantined record is logged besides the
// standard error stream (nothing when empty).
struct Journal {
  std::filesystem::path path;
  platform::Clock clock = platform::Clock::system();
  TransactionLog transaction_log = {};
};

// The journal at `path` with the application's clock and transaction log.
Journal journal_for(commands::Application& app, std::filesystem::path path);

// Appends that bring the journal to this size or more compact it first.
inline constexpr std::uint64_t kCompactionThreshold = 8388608;

inline constexpr std::string_view kTerminalJournalFileName = "terminal_operations_v1.jsonl";
inline constexpr std::string_view kLockFileName = "terminal_operations_v1.lock";
inline constexpr std::string_view kQuarantineFileName = "terminal_operations_v1.quarantine.jsonl";

// Calls `visit(piece)` for every piece of `contents` between line feeds, the
// last piece first, until it returns true.
template <class Visit>
void visit_lines_backwards(std::string_view contents, Visit visit) {
  std::size_t end = contents.size();
  for (;;) {
    const std::size_t start = end == 0 ? std::string_view::npos : contents.rfind('\n', end - 1);
    const std::size_t begin = start == std::string_view::npos ? 0 : start + 1;
    if (visit(contents.substr(begin, end - begin))) return;
    if (start == std::string_view::npos) return;
    end = start;
  }
}

// A piece that parses as an object with a text "scope"; none for anything
// else.
std::optional<nlohmann::json> parse_line(std::string_view piece);

// The journal's lines: its contents up to and including the last line feed.
// What follows is a piece without its line feed: a write that never ended (a
// crash, a full disk), which no reader takes and the next append sets aside,
// unless it is the newest record of a scope (see salvage_damaged_piece).
std::string_view complete_lines(std::string_view contents);

// A piece with nothing but JSON blanks: the empty line that precedes every
// incident record. Any other piece that is not a line of a known scope is a
// damaged line, which is quarantined and reported, never skipped silently.
bool is_blank_piece(std::string_view piece);

// The known scopes that a damaged piece still names as a JSON text; when it
// names none, the terminal journal scope whose protection its payload still
// opens under.
std::vector<std::string> scopes_of_damaged_piece(std::string_view piece);

// What a damaged piece still holds: the known scope that it names as its
// writers spell it ("scope":"purchase"), when its protected payload opens
// under that scope and reads as JSON. Its payload is then that scope's
// record, whatever became of the rest of the line: a piece left without its
// line feed is then the scope's newest record, whole or not, not a write that
// never ended.
struct SalvagedRecord {
  std::string scope;
  std::optional<nlohmann::json> payload;  // none: a tombstone
};
std::optional<SalvagedRecord> salvage_damaged_piece(std::string_view piece);

// The most of a damaged line that its quarantine entry keeps (with its whole
// length): more than the longest line a writer makes (a 512 KiB payload,
// protected and in hexadecimal, a little above 1 MiB), so that a real line is
// kept whole and a huge one costs no more than that.
inline constexpr std::size_t kQuarantinedLineBytes = 1'114'112;

// The quarantine file beside a journal as one operation sees it. Which
// damaged lines it holds already is read from the file once, when first
// asked, and kept up to date with the entries the operation adds.
class QuarantineFile {
 public:
  explicit QuarantineFile(const Journal& journal) : journal_(journal) {}

  // Copies a damaged piece to the quarantine file, unless it is there
  // already, and reports it (standard error, transaction log). The entry
  // names `scope` (empty when no scope can be named) and `detail`, and keeps
  // the piece's length and its first kQuarantinedLineBytes in hexadecimal;
  // `record` is the piece parsed, when it parses and is kept whole. Whether a
  // new entry was written.
  Result<bool> keep_damaged_piece(std::string_view piece, std::string_view scope, std::string_view detail);

 private:
  const Journal& journal_;
  std::optional<std::set<std::string, std::less<>>> held_;  // the kept pieces' keys, once read
};

// The application data directory (created) joined with the journal's name.
Result<std::filesystem::path> resolve_terminal_wal_path(const commands::Application& app);

// The exclusive lock on the lock file beside the journal; released when
// destroyed.
using JournalOsLock = platform::FileLock;
Result<JournalOsLock> acquire_journal_os_lock(const std::filesystem::path& journal_path);

// Takes `mutex` (or fails with `poison_text`), resolves the journal path,
// takes its lock file, runs `body` and releases in the reverse order.
template <class T, class Resolve, class Body>
Result<T> with_locked_journal(platform::PoisonableMutex& mutex, std::string_view poison_text, Resolve resolve,
                              Body body) {
  auto held = mutex.lock();
  if (!held) return platform::error(std::string(poison_text));
  Result<std::filesystem::path> path = resolve();
  if (!path) return platform::Error{path.error()};
  auto os_lock = acquire_journal_os_lock(*path);
  if (!os_lock) return platform::Error{os_lock.error()};
  return body(*path);
}

// Before the line goes in, a piece that the last write left without its line
// feed is settled: the newest record of an incident stays the event's last
// line, ended with a line feed; the newest record of a terminal journal scope
// is set aside and superseded by a tombstone, so that the scope reads as a
// load found it (absent), never as its older record; anything else is a write
// that never ended, set aside and cut off (ended with a line feed instead, a
// write reported as failed would turn live after all).
Result<void> append_wal_record(const Journal& journal, std::string_view scope, const nlohmann::json& payload);
// Writes a line feed first: every record then stands on a line of its own,
// whatever the previous writer left.
Result<void> append_wal_record_on_new_line(const Journal& journal, std::string_view scope,
                                           const nlohmann::json& payload);

// The journal's length in bytes; 0 when it cannot be read.
std::uint64_t journal_file_size(const std::filesystem::path& journal_path);

// The live record of the scope: none when there is none or it is a tombstone;
// an unreadable live record is the error "TERMINAL_WAL_UNREADABLE:{scope}:{detail}",
// and so is a damaged line that may be the scope's last (it names the scope,
// or its payload opens under the scope), and a piece without its line feed
// that is the scope's newest record: an older line never stands in for it.
Result<std::optional<nlohmann::json>> read_journal_records(const std::filesystem::path& journal_path,
                                                           std::string_view scope);

// As read_journal_records, except that an unreadable live record is copied
// to the quarantine file, superseded by a tombstone and then reads as none.
// Damaged lines met on the way that name no scope are quarantined too.
Result<std::optional<nlohmann::json>> load_scope_record(const Journal& journal, std::string_view scope);

// Rewrites the journal with the last line of every known scope that is not a
// tombstone, sorted by scope, through a synced temporary file and a rename.
// A piece without its line feed is settled first, as by an append. A damaged
// line is quarantined before the rewrite (a failure stops it) and is kept
// while it is the last line of a scope it names; the temporary files that
// killed compactions left behind are removed.
Result<void> compact_journal(const Journal& journal);

}  // namespace hardware::terminal_wal
