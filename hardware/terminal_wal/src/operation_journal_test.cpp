/*
 * Tests the terminal journal from two sides: through the invoke client, where a call answers with
 * an "ok" or "err" object, and by direct calls on an Application where a test needs the raw
 * journal, the lock or the environment. The rows given to expect_answers sit in a braced list,
 * which C++ evaluates from left to right. They therefore run as a script, and a row may depend on
 * what earlier rows stored.
 */
#include "operation_journal.h"

#include <gtest/gtest.h>

#include "pos_invoke/client.h"
#include "test_support.h"
#include "wal_line.h"

namespace {

namespace fs = std::filesystem;
namespace wal = hardware::terminal_wal;
using nlohmann::json;
using terminal_wal_test::lines_of;
using terminal_wal_test::read_text;

class OperationJournal : public terminal_wal_test::TempHome {
 protected:
  // Tests read and append to this file directly, so the name must match the path the journal code
  // resolves.
  fs::path journal_path() const { return data_dir() / "terminal_operations_v1.jsonl"; }
};

using pos_invoke::call;

json load(const char* scope) { return call("terminal_wal_load", {{"scope", scope}}); }
// The record is passed on as given, whatever its JSON type, so that arrays, null and plain text
// can reach the command's own check.
json write(const char* scope, json record) {
  return call("terminal_wal_write", {{"scope", scope}, {"record", std::move(record)}});
}
json clear(const char* scope, std::string id) {
  return call("terminal_wal_clear", {{"scope", scope}, {"operationId", std::move(id)}});
}
// The step plays no part in conflict checks; it shows which of several writes by one operation is
// the live one.
json op(std::string id, int step = 1) { return {{"operationId", std::move(id)}, {"step", step}}; }

// Scope names must match exactly, so a capital letter or a leading space is enough for refusal.
// The last three rows fail earlier, while the command's arguments are being decoded, and so carry
// a different message.
TEST_F(OperationJournal, RefusesBadScopesAndRecordsWithoutTouchingAnyFile) {
  pos_invoke::expect_answers({
      {load("Purchase"), R"({"err":"invalid terminal WAL scope"})"},
      {load(" purchase"), R"({"err":"invalid terminal WAL scope"})"},
      {load("hq-event:00000000-0000-0000-0000-000000000000"), R"({"err":"invalid terminal WAL scope"})"},
      {write("purchase", json::array({op("a")})), R"({"err":"invalid terminal WAL scope or record"})"},
      {write("purchase", nullptr), R"({"err":"invalid terminal WAL scope or record"})"},
      {write("purchase", "text"), R"({"err":"invalid terminal WAL scope or record"})"},
      {write("Refund", op("a")), R"({"err":"invalid terminal WAL scope or record"})"},
      {clear("refund", ""), R"({"err":"invalid terminal WAL scope or operation id"})"},
      {clear("refund", std::string(129, 'a')), R"({"err":"invalid terminal WAL scope or operation id"})"},
      {clear("refunds", "a"), R"({"err":"invalid terminal WAL scope or operation id"})"},
      {call("terminal_wal_load", json::object()),
       R"({"err":"invalid args `scope` for command `terminal_wal_load`: command terminal_wal_load missing required key scope"})"},
      {call("terminal_wal_write", {{"scope", "refund"}}),
       R"({"err":"invalid args `record` for command `terminal_wal_write`: command terminal_wal_write missing required key record"})"},
      {call("terminal_wal_clear", {{"scope", "refund"}, {"operationId", 5}}),
       R"({"err":"invalid args `operationId` for command `terminal_wal_clear`: invalid type: integer `5`, expected a string"})"},
  });
  // The data directory still doesn't exist, which shows that the refusals came before the journal
  // path was prepared.
  EXPECT_FALSE(fs::exists(data_dir()));
}

// Probes both sides of the length limit, 129 bytes refused and 128 accepted, and a blank id made
// of a space, a tab and U+3000. A number as id gives the same message as no id at all. The
// accepted write also shows that the refused ones stored nothing, since a live record with a bad
// id would have made it fail.
TEST_F(OperationJournal, ChecksTheRecordsOperationId) {
  pos_invoke::expect_answers({
      {write("purchase", op(std::string(129, 'a'))), R"({"err":"terminal WAL record has an invalid operation id"})"},
      {write("purchase", op(" \t\u3000")), R"({"err":"terminal WAL record has an invalid operation id"})"},
      {write("purchase", op("")), R"({"err":"terminal WAL record has an invalid operation id"})"},
      {write("purchase", {{"operationId", 7}}), R"({"err":"terminal WAL record has no operation id"})"},
      {write("purchase", {{"amount", 7}}), R"({"err":"terminal WAL record has no operation id"})"},
      {write("purchase", op(std::string(128, 'a'))), R"({"ok":null})"},
      {load("purchase"), R"({"ok":{"operationId":")" + std::string(128, 'a') + R"(","step":1}})"},
  });
}

// Follows operation A through its life in the purchase scope. A may rewrite its own record, while
// B and "A " are refused and can't clear it either. Once A is cleared, prepaid-charge can take the
// payment family and in turn blocks purchase, even for the same id X.
TEST_F(OperationJournal, OneOperationPerScopeAndOnePaymentScopeAtATime) {
  pos_invoke::expect_answers({
      {load("purchase"), R"({"ok":null})"},
      {write("purchase", op("A", 1)), R"({"ok":null})"},
      {write("purchase", op("A", 2)), R"({"ok":null})"},
      {load("purchase"), R"({"ok":{"operationId":"A","step":2}})"},
      {write("purchase", op("B")), R"({"err":"TERMINAL_WAL_OPERATION_CONFLICT:purchase:A"})"},
      {write("purchase", op("A ")), R"({"err":"TERMINAL_WAL_OPERATION_CONFLICT:purchase:A"})"},
      // Another payment scope is blocked whatever its operation, even A's own.
      {write("split-purchase", op("A")), R"({"err":"TERMINAL_WAL_PAYMENT_SCOPE_CONFLICT:purchase:A"})"},
      {write("prepaid-charge", op("X")), R"({"err":"TERMINAL_WAL_PAYMENT_SCOPE_CONFLICT:purchase:A"})"},
      // Scopes outside the family are never blocked by others.
      {write("refund", op("R")), R"({"ok":null})"},
      {write("cash-receipt", op("C")), R"({"ok":null})"},
      {write("purchase-archive", op("P")), R"({"ok":null})"},
      {write("split-purchase-archive", op("S")), R"({"ok":null})"},
      {clear("purchase", "B"), R"({"ok":false})"},
      {clear("purchase", "A "), R"({"ok":false})"},
      {clear("split-purchase", "A"), R"({"ok":false})"},
      {clear("purchase", "A"), R"({"ok":true})"},
      {load("purchase"), R"({"ok":null})"},
      {write("prepaid-charge", op("X")), R"({"ok":null})"},
      {write("purchase", op("X")), R"({"err":"TERMINAL_WAL_PAYMENT_SCOPE_CONFLICT:prepaid-charge:X"})"},
      {write("store-prepaid-purchase", op("Y")), R"({"err":"TERMINAL_WAL_PAYMENT_SCOPE_CONFLICT:prepaid-charge:X"})"},
      {clear("prepaid-charge", "X"), R"({"ok":true})"},
      {write("store-prepaid-purchase", op("Y")), R"({"ok":null})"},
      {clear("gift-redemption", "nothing"), R"({"ok":false})"},
  });
  // A clear compacts: one line per scope that is not empty, in byte order.
  std::vector<std::string> scopes;
  // The last compaction came from clearing prepaid-charge, because the gift-redemption clear
  // matched nothing and returned early. The store-prepaid-purchase line was appended after that
  // compaction; it fits the expected order because its name also sorts last.
  for (const auto& line : lines_of(read_text(journal_path()))) scopes.push_back(json::parse(line)["scope"]);
  EXPECT_EQ(scopes, (std::vector<std::string>{"cash-receipt", "purchase-archive", "refund", "split-purchase-archive",
                                              "store-prepaid-purchase"}));
}

TEST_F(OperationJournal, ALoadQuarantinesWhatAnotherKeyWrote) {
  pos_invoke::expect_answers({{write("refund", op("R")), R"({"ok":null})"}});
  fs::remove(key_path());  // as if another user's journal: this key cannot open it
  // R can no longer be opened, so the load answers null instead of an error, and R2 is accepted
  // where a readable R would have caused an operation conflict.
  pos_invoke::expect_answers({
      {write("cash-receipt", op("C")), R"({"ok":null})"},
      {load("refund"), R"({"ok":null})"},
      {write("refund", op("R2")), R"({"ok":null})"},
      {load("refund"), R"({"ok":{"operationId":"R2","step":1}})"},
  });
  const auto quarantined = lines_of(read_text(data_dir() / "terminal_operations_v1.quarantine.jsonl"));
  // One entry is expected although refund is accessed three times after the key is gone, so the
  // same record must not be quarantined again.
  ASSERT_EQ(quarantined.size(), 1u);
  const json entry = json::parse(quarantined[0]);
  EXPECT_EQ(entry["scope"], "refund");
  EXPECT_EQ(entry["reason"],
            "TERMINAL_WAL_UNREADABLE:refund:terminal WAL DPAPI unprotect failed: the protected data does not open "
            "with this user's key for this purpose");
  EXPECT_EQ(entry["record"]["scope"], "refund");
}

TEST_F(OperationJournal, LiveRecordsWithoutAValidOperationIdAreReportedWithTheirLabel) {
  commands::Application app;
  ASSERT_TRUE(wal::terminal_wal_write(app, "refund", op("R")));
  const wal::Journal journal{journal_path()};
  // append_wal_record is called directly because terminal_wal_write would refuse these ids before
  // storing them.
  ASSERT_TRUE(wal::append_wal_record(journal, "purchase", json{{"operationId", 1}}));
  ASSERT_TRUE(wal::append_wal_record(journal, "gift-redemption", json{{"operationId", " "}}));

  EXPECT_EQ(wal::terminal_wal_write(app, "purchase", op("A")).error(), "terminal WAL live record has no operation id");
  EXPECT_EQ(wal::terminal_wal_write(app, "gift-redemption", op("A")).error(),
            "terminal WAL live record has an invalid operation id");
  // The prepaid-charge scope is itself empty, so this write gets as far as the payment family
  // check and fails on the id of the purchase record, which is why the label differs.
  EXPECT_EQ(wal::terminal_wal_write(app, "prepaid-charge", op("A")).error(),
            "terminal WAL live payment record has no operation id");
  // The stored id is the number 1, not the text "1", so the clear finds no match and answers false
  // without an error.
  EXPECT_FALSE(wal::terminal_wal_clear(app, "purchase", "1").value());
}

// The child reports through its exit status: 0 when load and write are both refused by the
// poisoned lock and a bad scope still gets its own message, 1 otherwise.
TEST_F(OperationJournal, APoisonedLockRefusesEveryLaterOperation) {
  // In a child process: the poison lasts as long as the process.
  EXPECT_EXIT(
      {
        commands::Application app;
        try {
          // An internal fault while the lock is held.
          (void)wal::with_terminal_journal<void>(app, [](const wal::Journal&) -> platform::Result<void> {
            // The exception leaves with_terminal_journal while the mutex is held, and that is what
            // poisons it.
            throw std::runtime_error("fault");
          });
        } catch (const std::runtime_error&) {
        }
        const bool refused = wal::terminal_wal_load(app, "refund").error() == "terminal WAL lock poisoned" &&
                             wal::terminal_wal_write(app, "refund", op("R")).error() == "terminal WAL lock poisoned";
        // Validation still answers first.
        const bool validated = wal::terminal_wal_load(app, "nope").error() == "invalid terminal WAL scope";
        std::exit(refused && validated ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(OperationJournal, PathFailuresAreReportedWithTheirContext) {
  commands::Application app;
  // With both XDG_DATA_HOME and HOME unset there is no base from which to resolve the data
  // directory. The scope is valid, so the load gets past its argument check to the path step.
  unsetenv("XDG_DATA_HOME");
  // The value is copied into a string because the pointer from getenv may not stay valid once the
  // variable is unset.
  const std::string home = getenv("HOME") ? getenv("HOME") : "";
  unsetenv("HOME");
  EXPECT_EQ(wal::terminal_wal_load(app, "refund").error(), "terminal WAL directory resolution failed: unknown path");
  setenv("HOME", home.c_str(), 1);

  // The data home now names a regular file, so no directory can be created beneath it. The file
  // has to exist before the load, not before this line.
  setenv("XDG_DATA_HOME", (root_ / "file").string().c_str(), 1);
  terminal_wal_test::write_text(root_ / "file", "not a folder");
  // Just the prefix is compared, which leaves the rest of the message free to vary.
  EXPECT_TRUE(wal::terminal_wal_load(app, "refund").error().starts_with("terminal WAL directory creation failed: "));
}

}  // namespace
