#include "journal_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <future>
#ifdef __linux__
#include <sys/resource.h>
#endif

#include "platform/files.h"
#include "platform/text.h"
#include "scopes.h"
#include "test_support.h"
#include "wal_line.h"

namespace {

namespace fs = std::filesystem;
namespace wal = hardware::terminal_wal;
using nlohmann::json;
using terminal_wal_test::append_text;
using terminal_wal_test::lines_of;
using terminal_wal_test::read_text;
using terminal_wal_test::write_text;

class JournalStore : public terminal_wal_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    fs::create_directories(data_dir());
    journal_.path = data_dir() / "terminal_operations_v1.jsonl";
    journal_.transaction_log = [this](std::string_view kind, std::string_view method, std::uint32_t amount, json entry) {
      logged_.push_back(json{{"kind", kind}, {"method", method}, {"amount", amount}, {"entry", entry}});
    };
  }

  void append(std::string_view scope, const json& payload) {
    auto written = wal::append_wal_record(journal_, scope, payload);
    ASSERT_TRUE(written) << written.error();
  }

  std::string read(std::string_view scope) const {
    auto record = wal::read_journal_records(journal_.path, scope);
    if (!record) return "error: " + record.error();
    return *record ? (*record)->dump() : "none";
  }

  std::string load(std::string_view scope) {
    auto record = wal::load_scope_record(journal_, scope);
    if (!record) return "error: " + record.error();
    return *record ? (*record)->dump() : "none";
  }

  static std::string unreadable_line(std::string_view scope) {
    return terminal_wal_test::unreadable_line(scope, json{{"operationId", "x"}});
  }

  // A readable line whose plain text is `plain` as it stands.
  std::string line_with_plain_text(std::string_view scope, std::string_view plain) const {
    json line = json::parse(wal::build_wal_line(scope, nullptr, journal_.clock.now()).value());
    std::string hex;
    const auto blob = wal::protect_wal_payload(plain, scope).value();
    for (std::uint8_t b : blob) {
      static const char* digits = "0123456789abcdef";
      hex += digits[b >> 4];
      hex += digits[b & 15];
    }
    line["protectedPayload"] = hex;
    return line.dump();
  }

  fs::path quarantine_path() const { return data_dir() / wal::kQuarantineFileName; }

  // The damaged pieces in the quarantine file, as their hexadecimal bytes.
  std::vector<std::string> quarantined_hex() const {
    std::vector<std::string> hexes;
    if (!fs::exists(quarantine_path())) return hexes;
    for (const auto& line : lines_of(read_text(quarantine_path()))) {
      const json entry = json::parse(line);
      if (entry.contains("lineHex")) hexes.push_back(entry["lineHex"]);
    }
    return hexes;
  }

  static std::string hex_of(std::string_view bytes) {
    std::string hex;
    for (const char c : bytes) {
      static const char* digits = "0123456789abcdef";
      hex += digits[static_cast<unsigned char>(c) >> 4];
      hex += digits[static_cast<unsigned char>(c) & 15];
    }
    return hex;
  }

  std::vector<std::string> scopes_in_file() const {
    std::vector<std::string> scopes;
    for (const auto& line : lines_of(read_text(journal_.path))) scopes.push_back(json::parse(line)["scope"]);
    return scopes;
  }

  wal::Journal journal_;
  std::vector<json> logged_;
};

TEST_F(JournalStore, AMissingJournalReadsEmptyAndTheFirstAppendCreatesIt) {
  EXPECT_EQ(read("purchase"), "none");
  EXPECT_EQ(load("purchase"), "none");
  ASSERT_TRUE(wal::compact_journal(journal_));
  EXPECT_FALSE(fs::exists(journal_.path));
  EXPECT_EQ(wal::journal_file_size(journal_.path), 0u);

  append("purchase", json{{"operationId", "a"}});
  EXPECT_EQ(read("purchase"), R"({"operationId":"a"})");
  EXPECT_EQ(read("refund"), "none");
}

TEST_F(JournalStore, TheJournalIsMadeForItsOwnerAlone) {
  append("purchase", json{{"operationId", "a"}});
  EXPECT_EQ(fs::status(journal_.path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(JournalStore, TheLastLineOfAScopeWinsAndATombstoneEmptiesIt) {
  append("purchase", json{{"operationId", "a"}, {"step", 1}});
  append("refund", json{{"operationId", "r"}});
  append("purchase", json{{"operationId", "a"}, {"step", 2}});
  EXPECT_EQ(read("purchase"), R"({"operationId":"a","step":2})");
  append("purchase", nullptr);
  EXPECT_EQ(read("purchase"), "none");
  EXPECT_EQ(read("refund"), R"({"operationId":"r"})");
  EXPECT_EQ(lines_of(read_text(journal_.path)).size(), 4u);
}

TEST_F(JournalStore, ReadersSkipEmptyGarbageAndTornLines) {
  append("purchase", json{{"operationId", "a"}});
  append_text(journal_.path, "\n\ngarbage\n[1,2]\n{\"scope\":7}\r\n{\"protectedPayload\":\"00\",\"scope\":\"purc");
  EXPECT_EQ(read("purchase"), R"({"operationId":"a"})");
}

// A lookup parses only the lines that may be of the scope; what counts is
// still the parsed "scope" member, however the line spells it.
TEST_F(JournalStore, ALineCountsByItsParsedScopeHoweverItIsWritten) {
  append("purchase", json{{"operationId", "a"}});
  std::string escaped = wal::build_wal_line("purchase", json{{"operationId", "b"}}, journal_.clock.now()).value();
  const std::string plain = R"("scope":"purchase")";
  escaped.replace(escaped.find(plain), plain.size(), R"("scope" : "\u0070urchase")");
  append_text(journal_.path, escaped + "\n");
  EXPECT_EQ(read("purchase"), R"({"operationId":"b"})");
  append("purchase-archive", json{{"operationId", "c"}});
  append_text(journal_.path, R"({"protectedPayload":"00","scope":"refund","note":"purchase"})" "\n");
  EXPECT_EQ(read("purchase"), R"({"operationId":"b"})");
}

// A write that never ended (a crash, a full disk) is no line: it is never
// read, and the next append sets it aside, so it cannot turn live by being
// ended with another line's line feed. Such a piece lacks its scope or a
// payload that opens.
TEST_F(JournalStore, APieceWithoutItsLineFeedIsNeverLiveAndIsSetAside) {
  append("purchase", json{{"operationId", "a"}});
  const std::string whole = wal::build_wal_line("purchase", json{{"operationId", "b"}}, journal_.clock.now()).value();
  const std::size_t payload_end = whole.find(R"(","protection")");
  std::string other_scopes_payload = wal::build_wal_line("refund", json{{"operationId", "b"}}, journal_.clock.now()).value();
  other_scopes_payload.replace(other_scopes_payload.find(R"("refund")"), 8, R"("purchase")");
  for (const std::string& cut : {whole.substr(0, 40), whole.substr(0, payload_end - 2) + whole.substr(payload_end),
                                 other_scopes_payload}) {
    SCOPED_TRACE(cut.size());
    const std::string before = read_text(journal_.path);
    append_text(journal_.path, cut);
    EXPECT_EQ(read("purchase"), R"({"operationId":"a"})");
    EXPECT_EQ(load("purchase"), R"({"operationId":"a"})");
    append("refund", json{{"operationId", "r"}});
    EXPECT_EQ(read("purchase"), R"({"operationId":"a"})");
    EXPECT_EQ(read("refund"), R"({"operationId":"r"})");
    const std::string after = read_text(journal_.path);
    ASSERT_EQ(after.substr(0, before.size()), before);
    // Nothing but the new line follows: the cut piece is gone from the journal.
    const std::string added = after.substr(before.size());
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    EXPECT_EQ(json::parse(added, nullptr, false).value("scope", ""), "refund") << added;
    EXPECT_EQ(quarantined_hex().back(), hex_of(cut)) << "set aside, not thrown away";
  }
  EXPECT_EQ(quarantined_hex().size(), 3u);
  EXPECT_EQ(json::parse(lines_of(read_text(quarantine_path()))[1])["reason"],
            "TERMINAL_WAL_UNREADABLE:purchase:terminal WAL line has no line feed (a write that never ended)");

  // The incident form, which writes a line feed first, sets it aside as well.
  const std::string half = whole.substr(0, whole.size() / 2);
  append_text(journal_.path, half);
  ASSERT_TRUE(wal::append_wal_record_on_new_line(journal_, "refund", nullptr));
  EXPECT_EQ(read("purchase"), R"({"operationId":"a"})");
  EXPECT_EQ(read_text(journal_.path).find(half), std::string::npos);
}

// The newest line of a scope whose line feed was lost or changed into another
// byte, whole or cut after its scope: its payload still opens, so it is the
// scope's newest record. A load answers absent and reports it, and the scope
// never reads as its older record again: not after an append of another
// scope, nor after a compaction.
TEST_F(JournalStore, TheNewestLineWithoutItsLineFeedNeverBringsBackTheOlderRecord) {
  const std::string newest =
      wal::build_wal_line("purchase", json{{"operationId", "a"}, {"approvalNo", "30871925"}}, journal_.clock.now())
          .value();
  const std::string older_record = R"({"approvalNo":"old","operationId":"a"})";
  const std::string unended_reason = "TERMINAL_WAL_UNREADABLE:purchase:terminal WAL newest line has no line feed";
  const std::string pieces[] = {newest, newest + "x", newest.substr(0, newest.find(R"("version")"))};
  enum class First { load, append_elsewhere, compaction };
  for (const std::string& piece : pieces) {
    for (const First first : {First::load, First::append_elsewhere, First::compaction}) {
      SCOPED_TRACE(piece.substr(piece.size() - 12) + " then " + std::to_string(static_cast<int>(first)));
      write_text(journal_.path, "");
      fs::remove(quarantine_path());
      logged_.clear();
      append("purchase", json::parse(older_record));
      append("refund", json{{"operationId", "r"}});
      append_text(journal_.path, piece);
      EXPECT_EQ(read("purchase"), "error: " + unended_reason);
      EXPECT_EQ(read("refund"), R"({"operationId":"r"})");
      switch (first) {
        case First::load: EXPECT_EQ(load("purchase"), "none"); break;
        case First::append_elsewhere: append("cash-receipt", json{{"operationId", "c"}}); break;
        case First::compaction: ASSERT_TRUE(wal::compact_journal(journal_)); break;
      }
      EXPECT_EQ(load("purchase"), "none");
      append("refund", json{{"operationId", "r2"}});
      ASSERT_TRUE(wal::compact_journal(journal_));
      EXPECT_EQ(load("purchase"), "none");
      EXPECT_EQ(load("refund"), R"({"operationId":"r2"})");
      // Kept whole in the quarantine file and reported, once.
      EXPECT_EQ(quarantined_hex(), std::vector<std::string>{hex_of(piece)});
      ASSERT_EQ(logged_.size(), 1u);
      EXPECT_EQ(logged_[0]["entry"]["reason"], unended_reason);
    }
  }
}

#ifdef __linux__
// A full disk with room for the line but not its line feed: the append fails,
// and nothing of it may be read back, then or after the next append.
TEST_F(JournalStore, AnAppendThatFailsOnAFullDiskLeavesNothingLive) {
  append("purchase", json{{"operationId", "a"}});
  const std::string before = read_text(journal_.path);
  const std::string line = wal::build_wal_line("purchase", json{{"operationId", "b"}}, journal_.clock.now()).value();
  // The file size limit stands in for the disk: a write past it fails.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit full = saved;
  full.rlim_cur = before.size() + line.size();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  auto written = wal::append_wal_record(journal_, "purchase", json{{"operationId", "b"}});
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("terminal WAL durable write failed: ")) << written.error();
  EXPECT_EQ(read_text(journal_.path), before) << "what reached the file is taken back";
  EXPECT_EQ(load("purchase"), R"({"operationId":"a"})");
  append("refund", json{{"operationId", "r"}});
  EXPECT_EQ(load("purchase"), R"({"operationId":"a"})");
}
#endif

// One bit flipped anywhere in the newest line of a scope: the scope never
// falls back to its older record without a word. It reads as the newest
// record (the flip changed nothing that matters) or as absent, with the line
// in the quarantine file and reported; a compaction first changes neither.
TEST_F(JournalStore, AFlippedBitInTheNewestLineNeverBringsBackTheOlderRecord) {
  append("purchase", json{{"operationId", "a"}, {"approvalNo", "old"}});
  append("refund", json{{"operationId", "r"}});
  const std::string older = read_text(journal_.path);
  const std::string newest =
      wal::build_wal_line("purchase", json{{"operationId", "a"}, {"approvalNo", "30871925"}}, journal_.clock.now())
          .value();
  int quarantined_cases = 0;
  for (std::size_t at = 0; at < newest.size(); at += 3) {
    for (const bool compact_first : {false, true}) {
      std::string damaged = newest;
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (at % 8)));
      SCOPED_TRACE("byte " + std::to_string(at) + (compact_first ? ", compacted first" : ""));
      write_text(journal_.path, older + damaged + "\n");
      fs::remove(quarantine_path());
      logged_.clear();
      if (compact_first) {
        ASSERT_TRUE(wal::compact_journal(journal_));
        // Every piece of the damaged line is still in the journal or in the
        // quarantine file.
        const std::string journal_text = read_text(journal_.path);
        const auto hexes = quarantined_hex();
        for (const auto& piece : lines_of(damaged + "\n")) {
          const auto parsed = wal::parse_line(piece);
          if (parsed && wal::is_known_scope((*parsed)["scope"].get<std::string>())) continue;  // a line, rewritten
          const bool kept = journal_text.find(piece) != std::string::npos ||
                            std::find(hexes.begin(), hexes.end(), hex_of(piece)) != hexes.end();
          EXPECT_TRUE(kept) << piece;
        }
      }
      const std::string loaded = load("purchase");
      ASSERT_NE(loaded, R"({"approvalNo":"old","operationId":"a"})") << damaged;
      if (loaded == "none") {
        ++quarantined_cases;
        ASSERT_TRUE(fs::exists(quarantine_path())) << damaged;
        EXPECT_FALSE(read_text(quarantine_path()).empty());
        EXPECT_FALSE(logged_.empty()) << "reported";
      } else {
        EXPECT_EQ(loaded, R"({"approvalNo":"30871925","operationId":"a"})") << damaged;
      }
      EXPECT_EQ(load("refund"), R"({"operationId":"r"})");
    }
  }
  EXPECT_GT(quarantined_cases, 0);
}

TEST_F(JournalStore, CompactionRemovesTheTemporaryFilesOfKilledCompactions) {
  append("purchase", json{{"operationId", "a"}});
  write_text(data_dir() / "compact-123-456.tmp", "");
  write_text(data_dir() / "compact-123-789.tmp", "partial");
  write_text(data_dir() / "notes.tmp", "kept");
  ASSERT_TRUE(wal::compact_journal(journal_));
  EXPECT_FALSE(fs::exists(data_dir() / "compact-123-456.tmp"));
  EXPECT_FALSE(fs::exists(data_dir() / "compact-123-789.tmp"));
  EXPECT_TRUE(fs::exists(data_dir() / "notes.tmp"));
  EXPECT_EQ(read("purchase"), R"({"operationId":"a"})");
}

TEST_F(JournalStore, AnUnreadableLiveRecordIsAnErrorAndOlderLinesAreNotConsulted) {
  append("purchase", json{{"operationId", "a"}});
  append_text(journal_.path, unreadable_line("purchase") + "\n");
  EXPECT_EQ(read("purchase"),
            "error: TERMINAL_WAL_UNREADABLE:purchase:terminal WAL DPAPI unprotect failed: the protected data does not "
            "open with this user's key for this purpose");
}

TEST_F(JournalStore, LoadQuarantinesAnUnreadableRecordOnce) {
  append("purchase", json{{"operationId", "a"}});
  const std::string bad = unreadable_line("purchase");
  append_text(journal_.path, bad + "\n");
  journal_.clock = platform::Clock::fixed(platform::parse_rfc3339("2026-12-16T01:00:00Z").value());

  EXPECT_EQ(load("purchase"), "none");
  const auto quarantined = lines_of(read_text(data_dir() / "terminal_operations_v1.quarantine.jsonl"));
  ASSERT_EQ(quarantined.size(), 1u);
  const std::string reason =
      "TERMINAL_WAL_UNREADABLE:purchase:terminal WAL DPAPI unprotect failed: the protected data does not open with "
      "this user's key for this purpose";
  EXPECT_EQ(quarantined[0], json({{"quarantinedAt", "2026-12-16T01:00:00+00:00"},
                                  {"reason", reason},
                                  {"record", json::parse(bad)},
                                  {"scope", "purchase"}})
                                .dump());
  EXPECT_EQ(scopes_in_file(), (std::vector<std::string>{"purchase", "purchase", "purchase"}));
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_EQ(logged_[0], json({{"kind", "terminal_wal_quarantined"},
                              {"method", "purchase"},
                              {"amount", 0},
                              {"entry", {{"reason", reason}, {"scope", "purchase"}}}}));

  EXPECT_EQ(load("purchase"), "none");
  EXPECT_EQ(lines_of(read_text(data_dir() / "terminal_operations_v1.quarantine.jsonl")).size(), 1u);
  EXPECT_EQ(logged_.size(), 1u);
}

TEST_F(JournalStore, QuarantineReasonIsCutTo300Characters) {
  // Plain text that is not JSON: the reader's message quotes what it read,
  // which makes the reason long (and Korean, to count characters, not bytes).
  std::string korean;
  for (int i = 0; i < 400; ++i) korean += "가";
  append_text(journal_.path, line_with_plain_text("refund", "\"" + korean) + "\n");
  auto unreadable = wal::read_journal_records(journal_.path, "refund");
  ASSERT_FALSE(unreadable);
  ASSERT_TRUE(unreadable.error().starts_with(
      "TERMINAL_WAL_UNREADABLE:refund:terminal WAL protected payload decode failed: "));

  EXPECT_EQ(load("refund"), "none");
  const json entry = json::parse(lines_of(read_text(data_dir() / "terminal_operations_v1.quarantine.jsonl"))[0]);
  EXPECT_EQ(entry["reason"], platform::first_characters(unreadable.error(), 300));
  EXPECT_LT(entry["reason"].get<std::string>().size(), unreadable.error().size());
}

// A damaged line costs the quarantine file no more than its length and a
// bounded part of it, however long it is, and only once.
TEST_F(JournalStore, AHugeDamagedLineIsKeptAsItsLengthAndABoundedPart) {
  append("refund", json{{"operationId", "r"}});
  const std::string huge = "{\"protectedPayload\":\"" + std::string(8 << 20, 'f');  // names no scope
  append_text(journal_.path, huge + "\n");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(load("refund"), R"({"operationId":"r"})");
    const auto entries = lines_of(read_text(quarantine_path()));
    ASSERT_EQ(entries.size(), 1u) << "once";
    const json entry = json::parse(entries[0]);
    EXPECT_EQ(entry["lineLength"], huge.size());
    EXPECT_EQ(entry["lineHex"], hex_of(huge.substr(0, wal::kQuarantinedLineBytes)));
    EXPECT_EQ(entry["record"], nullptr);
  }
  EXPECT_LT(fs::file_size(quarantine_path()), 3u * wal::kQuarantinedLineBytes);
}

#ifdef __linux__
// The bytes this process has read so far.
std::uint64_t bytes_read_by_process() {
  const std::string io = read_text("/proc/self/io");
  return std::stoull(io.substr(io.find("rchar: ") + 7));
}

// A load that passes many damaged lines reads the quarantine file once, not
// once for each of them.
TEST_F(JournalStore, ALoadReadsTheQuarantineFileOnce) {
  append("refund", json{{"operationId", "r"}});
  for (int n = 0; n < 300; ++n) {
    std::string line = wal::build_wal_line("purchase", json{{"operationId", n}}, journal_.clock.now()).value();
    line.replace(line.find(R"("purchase")"), 10, R"("purch#se")");
    line.pop_back();  // names no scope and is no JSON
    append_text(journal_.path, line + "\n");
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(load("refund"), R"({"operationId":"r"})");
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(quarantined_hex().size(), 300u);
  const std::uint64_t files = fs::file_size(journal_.path) + fs::file_size(quarantine_path());
  const std::uint64_t before = bytes_read_by_process();
  EXPECT_EQ(load("refund"), R"({"operationId":"r"})");
  EXPECT_LT(bytes_read_by_process() - before, 2 * files);
  EXPECT_EQ(quarantined_hex().size(), 300u);
}
#endif

// A kill while a quarantine entry was written leaves it without its line
// feed: the next entry starts on a line of its own.
TEST_F(JournalStore, AQuarantineEntryStartsOnALineOfItsOwn) {
  const std::string cut_entry = R"({"lineHex":"7b","lineLength":1,"quarantinedAt":"2026-12-)";
  write_text(quarantine_path(), cut_entry);
  append_text(journal_.path, unreadable_line("purchase") + "\n");
  append_text(journal_.path, "{garbage\n");
  EXPECT_EQ(load("purchase"), "none");
  const auto entries = lines_of(read_text(quarantine_path()));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], cut_entry);
  EXPECT_EQ(json::parse(entries[1])["lineHex"], hex_of("{garbage"));
  EXPECT_EQ(json::parse(entries[2])["scope"], "purchase");
}

TEST_F(JournalStore, AFailedQuarantineIsTheAnswer) {
  append_text(journal_.path, unreadable_line("purchase") + "\n");
  fs::create_directories(data_dir() / "terminal_operations_v1.quarantine.jsonl");  // cannot be opened as a file
  const std::string answer = load("purchase");
  // The system's own words for a folder opened as a file.
  const auto refused = platform::OutputFile::open_append(data_dir() / wal::kQuarantineFileName);
  ASSERT_FALSE(refused);
  EXPECT_EQ(answer, "error: terminal WAL quarantine open failed: " + refused.error());
  EXPECT_TRUE(logged_.empty());
}

TEST_F(JournalStore, CompactionKeepsTheLastLiveLineOfEveryKnownScopeInByteOrder) {
  const std::string incident = "hq-event:0123ABCD-0000-4000-8000-00000000000f";
  append("refund", json{{"operationId", "r1"}});
  append("purchase", json{{"operationId", "p"}});
  append("refund", json{{"operationId", "r2"}});
  append("offline-order-queue", json{{"operationId", "q"}});
  append(incident, json{{"event_id", "e"}});
  append("gift-redemption", json{{"operationId", "g"}});
  append("cash-receipt", json{{"operationId", "c"}});
  append("split-purchase", json{{"operationId", "s"}});
  append("split-purchase", nullptr);
  append("hq-event:not-an-id", json{{"event_id", "x"}});
  append("unknown-scope", json{{"operationId", "u"}});
  const std::string undecodable = unreadable_line("purchase-archive");
  append_text(journal_.path, undecodable + "\ngarbage\n");

  ASSERT_TRUE(wal::compact_journal(journal_));
  EXPECT_EQ(scopes_in_file(), (std::vector<std::string>{"cash-receipt", "gift-redemption", incident,
                                                        "offline-order-queue", "purchase", "purchase-archive",
                                                        "refund"}));
  EXPECT_EQ(read("refund"), R"({"operationId":"r2"})");
  EXPECT_EQ(read("split-purchase"), "none");
  EXPECT_NE(read_text(journal_.path).find(undecodable), std::string::npos);
  for (const auto& entry : fs::directory_iterator(data_dir())) {
    EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
  }
}

TEST_F(JournalStore, AJournalOfTombstonesCompactsToAnEmptyFile) {
  append("purchase", nullptr);
  append("refund", nullptr);
  ASSERT_TRUE(wal::compact_journal(journal_));
  EXPECT_TRUE(fs::exists(journal_.path));
  EXPECT_EQ(read_text(journal_.path), "");
}

TEST_F(JournalStore, AnAppendThatReaches8MiBCompactsFirst) {
  // Blank lines are dropped by compaction, so whether it ran shows in the size.
  const json payload = {{"operationId", "big"}};
  journal_.clock = platform::Clock::fixed(platform::Clock::system().now());  // the same line length every time
  const std::size_t fixed_line_bytes = wal::build_wal_line("purchase", payload, journal_.clock.now()).value().size();
  auto fill_to = [&](std::uint64_t size) { write_text(journal_.path, std::string(size - 1, ' ') + "\n"); };

  fill_to(wal::kCompactionThreshold - fixed_line_bytes);
  append("purchase", payload);
  EXPECT_EQ(wal::journal_file_size(journal_.path), fixed_line_bytes + 1) << "compacted first";

  fill_to(wal::kCompactionThreshold - fixed_line_bytes - 1);
  append("purchase", payload);
  EXPECT_EQ(wal::journal_file_size(journal_.path), wal::kCompactionThreshold) << "not compacted";

  fill_to(wal::kCompactionThreshold);
  append("purchase", nullptr);
  EXPECT_GT(wal::journal_file_size(journal_.path), wal::kCompactionThreshold) << "a tombstone never compacts";
}

TEST_F(JournalStore, TheIncidentVariantPrecedesEveryRecordWithAnEmptyLine) {
  ASSERT_TRUE(wal::append_wal_record_on_new_line(journal_, "refund", json{{"operationId", "r"}}));
  ASSERT_TRUE(wal::append_wal_record_on_new_line(journal_, "refund", nullptr));
  const auto lines = lines_of(read_text(journal_.path));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(read("refund"), "none");
}

TEST_F(JournalStore, TheOsLockExcludesOtherHoldersAndNeedsAFolder) {
  EXPECT_EQ(wal::acquire_journal_os_lock("journal.jsonl").error(), "terminal WAL lock directory is unavailable");
  const auto no_folder = platform::FileLock::open(data_dir() / "missing" / wal::kLockFileName);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(wal::acquire_journal_os_lock(data_dir() / "missing" / "j.jsonl").error(),
            "terminal WAL OS lock open failed: " + no_folder.error());
  auto held = wal::acquire_journal_os_lock(journal_.path);
  ASSERT_TRUE(held);
  EXPECT_TRUE(fs::exists(data_dir() / "terminal_operations_v1.lock"));
  auto waiting = std::async(std::launch::async, [&] { return wal::acquire_journal_os_lock(journal_.path).ok(); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  { auto release = std::move(held.value()); }
  EXPECT_TRUE(waiting.get());
}

}  // namespace
