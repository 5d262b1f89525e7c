/*
 * Checks the incident journal on real files: what a put accepts or refuses, how a listing orders
 * and limits events, and how acknowledgements, compaction and damaged lines change what is listed.
 * The fixture builds a Journal on a fixed clock, and its helpers reduce each result to a string, a
 * list of ids or a count of lines. Several tests write or corrupt the journal text between calls,
 * so the order of steps within a test matters. The last test sends the same operations as commands
 * through the runner and compares the answers as text.
 */
#include "incident_journal.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "pos_invoke/client.h"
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

// The two stores differ only in their last digit, so a filter that compares less than the whole id
// would mix their events.
const std::string kStore = "5a6f0000-0000-4000-8000-000000000001";
const std::string kOtherStore = "5a6f0000-0000-4000-8000-000000000002";

// An identifier in the 8-4-4-4-12 form made from a number.
std::string id_of(int n, bool upper = false) {
  // 32 hexadecimal digits, 4 hyphens and the terminating zero make 37. The number fills the first
  // and last groups: id_of(1) is 00000001-aaaa-4000-8000-000000000001. The fixed "aaaa" group
  // makes the upper-case form differ even when the number has no letters.
  char text[37];
  std::snprintf(text, sizeof text, upper ? "%08X-AAAA-4000-8000-%012X" : "%08x-aaaa-4000-8000-%012x", n, n);
  return text;
}

// `occurred_at` is a json value, not a string, so that a test can pass a number or null. The
// default state "timeout" is not one of the two that are dropped when the journal is too large.
json event(int n, const std::string& store = kStore, json occurred_at = "2026-12-16T01:00:00.000Z",
           const char* state = "timeout") {
  return {{"event_id", id_of(n)}, {"store_id", store}, {"occurred_at", std::move(occurred_at)},
          {"state", state},       {"amount", 15000},   {"channel", "pos"}};
}

// Gives each test its own journal path and clock, with the calls under test wrapped so that
// success reads "ok" and a failure reads as its error text.
class IncidentJournal : public terminal_wal_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    fs::create_directories(dir());
    journal_.path = dir() / "events.jsonl";
    // A fixed time lets a test build a line with the same timestamp as the one the journal writes,
    // which the exact size arithmetic of the compaction test needs.
    journal_.clock = platform::Clock::fixed(platform::parse_rfc3339("2026-12-16T01:00:00Z").value());
  }
  fs::path dir() const { return data_dir() / "hq-payment-evidence-v1"; }

  std::string put(const json& e) {
    auto stored = wal::put_hq_event(journal_, e);
    return stored ? "ok" : stored.error();
  }
  std::string ack(const std::vector<std::string>& ids) {
    auto done = wal::acknowledge_hq_events(journal_, ids);
    return done ? "ok" : done.error();
  }
  // The event ids the list answers, in its order.
  std::vector<std::string> listed(const std::string& store = kStore) {
    std::vector<std::string> ids;
    for (const auto& e : wal::list_hq_events(journal_, store).value()) ids.push_back(e["event_id"]);
    return ids;
  }
  // Counts lines that hold something, tombstones included. The empty line that precedes each
  // record is not counted.
  std::size_t record_lines() const {
    std::size_t n = 0;
    for (const auto& line : lines_of(read_text(journal_.path))) n += !line.empty();
    return n;
  }

  // SetUp leaves `transaction_log` unset, so quarantine reports reach standard error only, where
  // the tests capture them.
  wal::Journal journal_;
};

TEST_F(IncidentJournal, RefusesEventsWithoutValidIdentifiers) {
  json no_store = event(1);
  no_store.erase("store_id");
  json bad_store = event(1);
  // The last character is not a hexadecimal digit, while the length and the hyphens stay right.
  bad_store["store_id"] = "5a6f0000-0000-4000-8000-00000000000g";
  json numeric_id = event(1);
  numeric_id["event_id"] = 7;
  json braced = event(1);
  // The brace replaces the first digit, so the text still has 36 characters and a check of the
  // length alone would let it through.
  braced["event_id"] = "{" + id_of(1).substr(1);
  const std::pair<json, std::string> cases[] = {
      {json::array({event(1)}), "missing event id"},
      {"text", "missing event id"},
      {numeric_id, "missing event id"},
      {json{{"store_id", kStore}}, "missing event id"},
      {braced, "invalid evidence identifiers"},
      {no_store, "invalid evidence identifiers"},
      {bad_store, "invalid evidence identifiers"},
  };
  for (const auto& [e, expected] : cases) EXPECT_EQ(put(e), expected) << e.dump();
  // A refusal comes before any write: not even an empty journal file is left behind.
  EXPECT_FALSE(fs::exists(journal_.path));
}

TEST_F(IncidentJournal, PutIsIdempotentForTheSameEventOnly) {
  EXPECT_EQ(put(event(1)), "ok");
  EXPECT_EQ(put(json::parse(R"({"channel":"pos","amount":15000,"state":"timeout","occurred_at":)"
                            R"("2026-12-16T01:00:00.000Z","store_id":")" +
                            kStore + R"(","event_id":")" + id_of(1) + R"("})")),
            "ok")
      << "the same event with its keys in another order";
  EXPECT_EQ(record_lines(), 1u);

  json changed = event(1);
  changed["state"] = "approved";
  EXPECT_EQ(put(changed), "evidence event id already exists");
  // The json library's == converts between number types and finds 15000 equal to 15000.0. The
  // comparison in a put has to be stricter than that for this case to be refused.
  json fractional = event(1);
  fractional["amount"] = 15000.0;
  EXPECT_EQ(put(fractional), "evidence event id already exists") << "15000.0 is not 15000";
  EXPECT_EQ(record_lines(), 1u);
  // Every record is preceded by an empty line.
  EXPECT_EQ(lines_of(read_text(journal_.path)).front(), "");
}

TEST_F(IncidentJournal, EventIdsKeepTheirCase) {
  json upper = event(1);
  upper["event_id"] = id_of(1, /*upper=*/true);
  EXPECT_EQ(put(upper), "ok");
  // Identifiers that differ only in case name different scopes: this tombstone is written for the
  // lower-case scope and leaves the upper-case event live.
  EXPECT_EQ(ack({id_of(1)}), "ok");
  EXPECT_EQ(listed(), (std::vector<std::string>{id_of(1, true)}));
  EXPECT_EQ(ack({id_of(1, true)}), "ok");
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(put(upper), "ok") << "an acknowledged event can be put again";
  EXPECT_EQ(listed(), (std::vector<std::string>{id_of(1, true)}));
}

TEST_F(IncidentJournal, ListsTheFiftyEarliestEventsOfTheStore) {
  // 60 events, written latest first; five share one time; one has a number
  // and one no time at all; the other store's events and an acknowledged one
  // never appear.
  for (int n = 60; n >= 1; --n) {
    char at[40];
    // Events 1 to 5 share minute 00, and the others take their own number as the minute. The value
    // is ordered as text and need not be a real time, as with minute 60.
    std::snprintf(at, sizeof at, "2026-12-16T01:%02d:00.000Z", n <= 5 ? 0 : n);
    json occurred = at;
    if (n == 30) occurred = 12345;
    if (n == 31) occurred = nullptr;
    ASSERT_EQ(put(event(n, kStore, occurred)), "ok");
  }
  // Both of these carry an earlier time than the sixty, so either would show near the front of the
  // list if the store filter or the tombstone failed.
  ASSERT_EQ(put(event(100, kOtherStore, "2026-12-16T00:00:00.000Z")), "ok");
  ASSERT_EQ(put(event(101, kStore, "2026-12-16T00:00:00.000Z")), "ok");
  ASSERT_EQ(ack({id_of(101)}), "ok");
  // A line this user cannot read is left out without an error.
  append_text(journal_.path, "\n" + terminal_wal_test::unreadable_line("hq-event:" + id_of(102), event(102)) + "\n");

  const auto ids = listed();
  ASSERT_EQ(ids.size(), 50u);
  // No text time first, then by time; ties keep the latest written first
  // (the events were written from 60 down to 1).
  const std::vector<std::string> first = {id_of(30), id_of(31), id_of(1), id_of(2), id_of(3), id_of(4), id_of(5), id_of(6)};
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 8), first);
  // Two events without a text time, then 1 to 29, make 31. The 19 places left go to 32 to 50, so
  // 51 to 60 are cut off.
  EXPECT_EQ(ids.back(), id_of(50));
  EXPECT_EQ(listed(kOtherStore), (std::vector<std::string>{id_of(100)}));
  EXPECT_TRUE(listed("5a6f0000-0000-4000-8000-0000000000ff").empty());
}

// SetUp makes the folder but not the file. A journal that was never written is an empty list, not
// an error.
TEST_F(IncidentJournal, AMissingJournalListsNothing) { EXPECT_TRUE(listed().empty()); }

TEST_F(IncidentJournal, AcknowledgementsAreCheckedWholeBeforeAnythingIsWritten) {
  ASSERT_EQ(put(event(1)), "ok");
  const auto before = read_text(journal_.path);
  // One id over kMaxAcknowledgedIds. Event 1 is stored and comes first, so handling ids one by one
  // would change the file before the fault was found.
  std::vector<std::string> fifty_one;
  for (int n = 1; n <= 51; ++n) fifty_one.push_back(id_of(n));
  EXPECT_EQ(ack(fifty_one), "invalid evidence acknowledgement");
  EXPECT_EQ(ack({id_of(1), "not-an-id"}), "invalid evidence acknowledgement");
  EXPECT_EQ(read_text(journal_.path), before);

  fifty_one.pop_back();
  EXPECT_EQ(ack(fifty_one), "ok");
  // One event line plus 50 tombstones. The journal is far below the compaction size, so all of
  // them are still there.
  EXPECT_EQ(record_lines(), 51u) << "every id gets a tombstone, stored or not";
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(ack({}), "ok");
}

TEST_F(IncidentJournal, AnAcknowledgementCompactsAJournalOverOneMiB) {
  // What one acknowledgement adds: a line feed, the tombstone line and its line feed.
  const std::size_t added = wal::build_wal_line("hq-event:" + id_of(1), nullptr, journal_.clock.now()).value().size() + 2;
  // The filler is blank, so compaction skips it, and it ends with a line feed, so the next append
  // finds no unended piece to settle.
  auto fill = [&](std::uint64_t size) { write_text(journal_.path, std::string(size - 1, ' ') + "\n"); };

  fill(wal::kAcknowledgeCompactionSize - added);
  ASSERT_EQ(ack({id_of(1)}), "ok");
  EXPECT_EQ(wal::journal_file_size(journal_.path), wal::kAcknowledgeCompactionSize) << "exactly 1 MiB stays";

  // One byte more than before: the journal reaches 1,048,577 bytes after the tombstone and is
  // compacted. Its only record is that tombstone, so nothing remains.
  fill(wal::kAcknowledgeCompactionSize - added + 1);
  ASSERT_EQ(ack({id_of(1)}), "ok");
  EXPECT_EQ(wal::journal_file_size(journal_.path), 0u) << "compacted: blank lines and tombstones are gone";
}

TEST_F(IncidentJournal, OverSixteenMiBRequestedAndApprovedEventsAreDropped) {
  ASSERT_EQ(put(event(1, kStore, "2026-12-16T01:00:00.000Z", "requested")), "ok");
  const std::string stored = read_text(journal_.path);
  // Rewrites the journal as event 1 followed by blank padding up to exactly `size` bytes. Records
  // put since `stored` was read are lost with it, which is why event 3 is absent from the last
  // listing.
  auto grow_to = [&](std::uint64_t size) {
    write_text(journal_.path, stored + std::string(size - stored.size() - 1, ' ') + "\n");
  };

  grow_to(wal::kIncidentSizeLimit + 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(put(event(2, kStore, "2026-12-16T01:00:00.000Z", "requested")), "ok");
  // Below the limit, this would be refused because event 1 is stored with other contents. Over the
  // limit, the drop is decided first and the caller still gets success.
  EXPECT_EQ(put(event(1, kStore, "2026-12-16T02:00:00.000Z", "approved")), "ok") << "even over a different event";
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(wal::journal_file_size(journal_.path), wal::kIncidentSizeLimit + 1);
  EXPECT_EQ(logged, "[terminal_incident] journal is larger than 16 MiB; dropped requested event " + id_of(2) +
                        "\n[terminal_incident] journal is larger than 16 MiB; dropped approved event " + id_of(1) +
                        "\n");
  // Other states are stored whatever the size. Event 3 has the same time as event 1 and was
  // written later, so it is listed first.
  EXPECT_EQ(put(event(3, kStore, "2026-12-16T01:00:00.000Z", "timeout")), "ok");
  EXPECT_EQ(listed(), (std::vector<std::string>{id_of(3), id_of(1)}));

  // The limit itself is not over the limit, so an "approved" event is stored again.
  grow_to(wal::kIncidentSizeLimit);
  EXPECT_EQ(put(event(4, kStore, "2026-12-16T01:00:00.000Z", "approved")), "ok");
  EXPECT_EQ(listed(), (std::vector<std::string>{id_of(4), id_of(1)}));
}

// An event whose last line cannot be read cannot be listed, but it never
// vanishes without a word: the line goes to the quarantine file beside the
// journal, once, and is reported.
TEST_F(IncidentJournal, AnEventThatCannotBeReadIsLeftOutButQuarantinedAndReported) {
  ASSERT_EQ(put(event(1)), "ok");
  ASSERT_EQ(put(event(2)), "ok");
  std::string text = read_text(journal_.path);
  // The marker is 20 characters long, so adding 30 lands on the eleventh digit of the newest
  // payload, that of event 2. Setting the high bit there breaks both the UTF-8 of the line and the
  // hexadecimal, so the payload cannot be salvaged, while the scope can still be read.
  const std::size_t second = text.rfind(R"("protectedPayload":")") + 30;
  text[second] = static_cast<char>(text[second] ^ 0x80);  // no longer JSON
  write_text(journal_.path, text);
  append_text(journal_.path, "\n" + terminal_wal_test::unreadable_line("hq-event:" + id_of(3), event(3)) + "\n");

  testing::internal::CaptureStderr();
  EXPECT_EQ(listed(), std::vector<std::string>{id_of(1)});
  const std::string reported = testing::internal::GetCapturedStderr();
  EXPECT_NE(reported.find("[terminal_wal] quarantined unreadable journal line: TERMINAL_WAL_UNREADABLE:hq-event:" +
                          id_of(2) + ":terminal WAL line is damaged\n"),
            std::string::npos)
      << reported;
  EXPECT_NE(reported.find("TERMINAL_WAL_UNREADABLE:hq-event:" + id_of(3) + ":terminal WAL DPAPI unprotect failed"),
            std::string::npos)
      << reported;
  const fs::path quarantine = dir() / "terminal_operations_v1.quarantine.jsonl";
  const auto entries = lines_of(read_text(quarantine));
  ASSERT_EQ(entries.size(), 2u);
  // The entries stand newest line first: event 3 was appended after event 2.
  EXPECT_EQ(json::parse(entries[0])["scope"], "hq-event:" + id_of(3));
  EXPECT_EQ(json::parse(entries[1])["scope"], "hq-event:" + id_of(2));

  EXPECT_EQ(listed(), std::vector<std::string>{id_of(1)});
  EXPECT_EQ(lines_of(read_text(quarantine)).size(), 2u) << "once";
  // A compaction keeps the damaged last line of event 2: it stays unlisted.
  ASSERT_TRUE(wal::compact_journal(journal_));
  EXPECT_EQ(listed(), std::vector<std::string>{id_of(1)});
  // keep_damaged_piece knows the line of event 2 by its length and bytes, read back from the
  // quarantine file, so compaction adds no second entry.
  EXPECT_EQ(lines_of(read_text(quarantine)).size(), 2u);
}

// The newest line of an event whose line feed was lost or changed into
// another byte, whole or cut after its scope: its payload still opens, so the
// event is stored and listed, before and after the next put and a compaction.
TEST_F(IncidentJournal, AnEventWhoseLineLostItsLineFeedIsStillListed) {
  // The time lies between those of events 1 and 3, so the expected order is 1, 2, 3 although the
  // salvaged line is handled differently from the others.
  const json approved = event(2, kStore, "2026-12-16T01:05:00.000Z", "approved");
  const std::string line = wal::build_wal_line("hq-event:" + id_of(2), approved, journal_.clock.now()).value();
  // The three forms are the whole line without its line feed, the line with another byte in that
  // place, and the line cut before "version". Each keeps the scope and the payload, which is all
  // that salvage_damaged_piece needs.
  for (const std::string& piece : {line, line + "x", line.substr(0, line.find(R"("version")"))}) {
    SCOPED_TRACE(piece.substr(piece.size() - 12));
    fs::remove(journal_.path);
    ASSERT_EQ(put(event(1)), "ok");
    append_text(journal_.path, "\n" + piece);
    EXPECT_EQ(listed(), (std::vector<std::string>{id_of(1), id_of(2)}));
    // This put has to write behind the unended piece. For an incident scope, settle_unended_piece
    // only adds the missing line feed, where another scope's piece would be quarantined and cut
    // from the journal.
    ASSERT_EQ(put(event(3, kStore, "2026-12-16T01:10:00.000Z")), "ok");
    EXPECT_EQ(listed(), (std::vector<std::string>{id_of(1), id_of(2), id_of(3)}));
    ASSERT_TRUE(wal::compact_journal(journal_));
    EXPECT_EQ(listed(), (std::vector<std::string>{id_of(1), id_of(2), id_of(3)}));
    // The tombstone is now the newest line of the scope, so it outranks the salvaged piece that
    // compaction kept.
    ASSERT_EQ(ack({id_of(2)}), "ok");
    EXPECT_EQ(listed(), (std::vector<std::string>{id_of(1), id_of(3)}));
  }
}

TEST_F(IncidentJournal, APutReportsAnUnreadableStoredEvent) {
  write_text(journal_.path, terminal_wal_test::unreadable_line("hq-event:" + id_of(1), event(1)) + "\n");
  EXPECT_EQ(put(event(1)), "TERMINAL_WAL_UNREADABLE:hq-event:" + id_of(1) +
                               ":terminal WAL DPAPI unprotect failed: the protected data does not open with this "
                               "user's key for this purpose");
  // A put only reports the stored line it cannot open. It does not set the line aside, as
  // load_scope_record would.
  EXPECT_FALSE(fs::exists(dir() / "terminal_operations_v1.quarantine.jsonl"));
}

TEST_F(IncidentJournal, CommandsAnswerThroughTheRunner) {
  const json e = event(1);
  // Eight commands, one to a line, answered in the same order. Each works on what the earlier ones
  // left: the first list finds the event, and the one after the acknowledgement finds none.
  const std::string input = json{{"cmd", "terminal_incident_put"}, {"args", {{"event", e}}}}.dump() + "\n" +
                            json{{"cmd", "terminal_incident_list"}, {"args", {{"storeId", kStore}}}}.dump() + "\n" +
                            json{{"cmd", "terminal_incident_list"}, {"args", {{"storeId", ""}}}}.dump() + "\n" +
                            json{{"cmd", "terminal_incident_list"}, {"args", {{"storeId", kStore.substr(1)}}}}.dump() +
                            "\n" +
                            json{{"cmd", "terminal_incident_acknowledge"}, {"args", {{"eventIds", {id_of(1)}}}}}.dump() +
                            "\n" + json{{"cmd", "terminal_incident_list"}, {"args", {{"storeId", kStore}}}}.dump() +
                            "\n" +
                            json{{"cmd", "terminal_incident_acknowledge"}, {"args", {{"eventIds", id_of(1)}}}}.dump() +
                            "\n" + json{{"cmd", "terminal_incident_put"}, {"args", json::object()}}.dump() + "\n";
  EXPECT_EQ(lines_of(pos_invoke::run(input)),
            (std::vector<std::string>{
                R"({"ok":null})",
                R"({"ok":[)" + e.dump() + "]}",
                R"({"err":"invalid store id"})",
                R"({"err":"invalid store id"})",
                R"({"ok":null})",
                R"({"ok":[]})",
                R"({"err":"invalid args `eventIds` for command `terminal_incident_acknowledge`: invalid type: string \")" +
                    id_of(1) + R"(\", expected a sequence"})",
                R"({"err":"invalid args `event` for command `terminal_incident_put`: command terminal_incident_put missing required key event"})",
            }));
  // The lock file lies beside the incident journal, and the main terminal journal, one folder up,
  // is never created by these commands.
  EXPECT_TRUE(fs::exists(dir() / "terminal_operations_v1.lock"));
  EXPECT_FALSE(fs::exists(data_dir() / "terminal_operations_v1.jsonl"));
}

}  // namespace
