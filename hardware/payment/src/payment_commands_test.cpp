// The terminal commands as the web interface meets them: through the command
// runner, against the fake card agent on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "fake_agent/fake_agent.h"
#include "payment/payment_commands.h"
#include "payment/process_control.h"
#include "piped_process.h"
#include "platform/files.h"
#include "platform/process.h"
#include "testkit/temp_home.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using fake_agent::Reply;
using testkit::lines_of;
using namespace std::chrono_literals;

// The runner gets this fixed clock through --now, so the log lines can be compared as whole
// strings. It carries a +09:00 offset on purpose: the log is expected to hold the same instant in
// UTC, which is nine hours earlier.
const std::string kNow = "2026-12-16T10:00:00+09:00";
// 10:00 at +09:00 is 01:00 at +00:00, the form the `ts` member of a log line takes.
const std::string kTs = "2026-12-16T01:00:00+00:00";
// The full result shared by the six transaction commands when the agent cannot be reached. The
// identifier command has a result shape of its own and is compared separately.
const std::string kNotRunning =
    R"({"success":false,"error_code":"EASYCARD_NOT_RUNNING","approval_no":null,"transaction_id":null,)"
    R"("card_name":null,"card_no":null,"message":"EasyCardK가 실행되지 않았습니다. EasyCardK를 먼저 실행해주세요.",)"
    R"("transaction_date":null,"easy_pay_brand":null,"raw_response":null})";

Reply reply(std::vector<std::pair<std::string, std::string>> fields) { return Reply::approve(std::move(fields)); }

// Looks at the table directly, without starting a process. The mode matters to callers: the eight
// commands that talk to the terminal or probe it are spawned, the four that look at, end or start
// processes are synchronous.
TEST(PaymentCommandTable, RegistersTheTwelveCommandsWithTheirModes) {
  commands::CommandTable table;
  hardware::payment::register_payment_commands(table);
  const std::pair<const char*, commands::Mode> expected[] = {
      {"request_payment", commands::Mode::spawned},         {"request_simple_payment", commands::Mode::spawned},
      {"resend_last_transaction", commands::Mode::spawned}, {"cancel_payment", commands::Mode::spawned},
      {"request_cash_receipt", commands::Mode::spawned},    {"cancel_cash_receipt", commands::Mode::spawned},
      {"request_identifier_input", commands::Mode::spawned}, {"check_payment_module", commands::Mode::spawned},
      {"kicc_check_processes", commands::Mode::synchronous}, {"kicc_kill_ezmsr", commands::Mode::synchronous},
      {"kicc_kill_ezcardca", commands::Mode::synchronous},  {"kicc_start_ezcardca", commands::Mode::synchronous},
  };
  // Together with the lookups by name below, this count catches an extra command as well as a
  // missing one: twelve distinct names found in a table of twelve leave no room for another.
  EXPECT_EQ(table.entries().size(), std::size(expected));
  for (const auto& [name, mode] : expected) {
    const auto* entry = table.find(name);
    // Has to stop the test here, since the next line dereferences the entry.
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->mode, mode) << name;
  }
}

// Needs no fixture: the refusal comes from the start options, before any input is read from a file
// or a data directory is used. Exit code 2 with empty output shows that no command was answered.
TEST(PaymentCommandRunner, RefusesAnAgentAddressOffTheLoopbackNetwork) {
  auto out = platform::run_and_capture(
      {MIRELUND_BIN_DIR "/pos_invoke", {"--agent-url", "http://192.168.0.10:8090/"}, {}}, 30s);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->exit_code, 2);
  EXPECT_EQ(out->standard_output, "");
}

class PaymentCommands : public ::testing::Test {
 protected:
  // The process id and the test name keep tests that run at the same time apart. Process ids are
  // reused, so a directory left by an aborted earlier run is removed first; otherwise its log
  // lines would be counted as this test's.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("payment-commands-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs pos_invoke over the lines against `agent_url`; with `isolated` in a
  // process namespace of its own where only `stand_ins` (program names) run
  // beside it, so that no other process of this computer is seen or ended.
  std::vector<std::string> invoke(const std::vector<std::string>& lines, const std::string& agent_url,
                                  const std::vector<std::string>& stand_ins = {}, bool isolated = false,
                                  std::vector<std::pair<std::string, std::string>> env = {}) {
    // Overwritten by the next invoke() of the same test, as opening the stream truncates the file.
    const fs::path input = dir_ / "input.jsonl";
    {
      // The stream lives in a block of its own so that it is flushed and closed before the child
      // process opens the file.
      std::ofstream out(input, std::ios::binary);
      for (const auto& line : lines) out << line << "\n";
    }
    // Moves the application's data below dir_, which is where log_lines() looks for the log, and
    // keeps the user's real data out of it.
    env.emplace_back("XDG_DATA_HOME", (dir_ / "data").string());
    if (!isolated && stand_ins.empty()) {
      auto out = platform::run_and_capture(
          {MIRELUND_BIN_DIR "/pos_invoke", {"--agent-url", agent_url, "--now", kNow}, env}, 120s, input);
      // An ASSERT cannot be used in a function that returns a value. A failed run therefore yields
      // an empty list, which the callers' comparisons then report too.
      EXPECT_TRUE(out);
      return out ? lines_of(out->standard_output) : std::vector<std::string>{};
    }
    const std::string script = stand_ins_script(stand_ins) + "exec \"$0\" --agent-url \"$1\" --now \"$2\" < \"$3\"\n";
    auto out = platform::run_and_capture(
        {"unshare", isolated_shell_args(script, {agent_url, kNow, input.string()}), env}, 120s);
    EXPECT_TRUE(out);
    return out ? lines_of(out->standard_output) : std::vector<std::string>{};
  }

  // The lines of a shell script that starts `stand_ins` (programs of those
  // names that only wait) and waits until each runs.
  std::string stand_ins_script(const std::vector<std::string>& stand_ins) const {
    std::string script;
    for (const auto& name : stand_ins) {
      const fs::path program = dir_ / name;
      // The stream is a temporary that closes at the end of this statement. Linux refuses to
      // execute a file that is still open for writing. The loop keeps the program alive until it
      // is ended from outside.
      std::ofstream(program) << "#!/bin/sh\nwhile :; do sleep 1; done\n";
      // A newly created file has no execute permission.
      fs::permissions(program, fs::perms::owner_all);
      // Started in the background, so that the script goes on to the wait below and then to
      // pos_invoke.
      script += "\"" + program.string() + "\" &\n";
      script += "until grep -qx '" + name + "' /proc/[0-9]*/comm 2>/dev/null; do sleep 0.01; done\n";
    }
    return script;
  }

  // The arguments of unshare that run `script` in a process namespace of its
  // own, with pos_invoke as $0 and `args` as $1...
  static std::vector<std::string> isolated_shell_args(const std::string& script, const std::vector<std::string>& args) {
    // Mapping the caller to root inside a user namespace lets an ordinary user create the process
    // namespace and mount /proc. --fork is needed because the new process namespace applies to
    // children of unshare, not to unshare itself, and --mount-proc makes /proc list the processes
    // of that namespace. After `-c script`, sh takes the next argument as $0, so the pos_invoke
    // path has to come directly before `args`.
    std::vector<std::string> all = {"--user", "--map-root-user", "--pid", "--fork", "--mount-proc",
                                    "/bin/sh", "-c", script, MIRELUND_BIN_DIR "/pos_invoke"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }

  // Returns the log entries in file order, so an index matches the order in which the calls were
  // logged. A line that is not valid JSON throws and fails the test.
  std::vector<json> log_lines() const {
    std::vector<json> lines;
    auto text = platform::read_file(dir_ / "data" / "local.mirelund.posapp" / "kicc_transactions.jsonl");
    // No log file counts as no entries; the test of unreadable arguments relies on this to show
    // that nothing was written.
    if (!text) return lines;
    for (const auto& line : lines_of(*text)) lines.push_back(json::parse(line));
    return lines;
  }

  // Builds one input line. dump() writes compact JSON and escapes control characters, so an
  // argument such as "T\n" does not break the line in two.
  static std::string call(const std::string& command, const json& args) {
    return json{{"cmd", command}, {"args", args}}.dump();
  }

  fs::path dir_;
};

// Follows one approval through the request sent, the answer given and the line logged. The
// interface gets the approval and card numbers as the agent sent them, while the log gets masked
// forms.
TEST_F(PaymentCommands, ACardApprovalIsSentAnsweredAndLoggedMasked) {
  fake_agent::FakeAgent agent;
  // The reply's fields show up under other names in the answer: RS09 as approval_no, RS08 as
  // transaction_id, RS07 as transaction_date, RQ04 as card_no and RS12 as card_name. MSG appears
  // in raw_response but does not replace the command's own success message.
  agent.push(reply({{"SUC", "00"},
                    {"RS04", "0000"},
                    {"RS09", "30871925"},
                    {"RS08", "202405170001"},
                    {"RS07", "240517103000"},
                    {"RQ04", "536148******7788"},
                    {"RS12", "신한카드"},
                    {"MSG", "정상승인"}}));
  const auto answers =
      invoke({call("request_payment", {{"request", {{"amount", 15000}, {"payment_method", "credit"}, {"installment", 3}}}})},
             agent.url());
  ASSERT_EQ(answers.size(), 1u);
  // Compared as text rather than as parsed JSON, so the order of the members and the explicit
  // nulls are fixed as well.
  EXPECT_EQ(answers[0],
            R"({"ok":{"success":true,"error_code":null,"approval_no":"30871925","transaction_id":"202405170001",)"
            R"("card_name":"신한카드","card_no":"536148******7788","message":"결제 승인 완료",)"
            R"("transaction_date":"240517103000","easy_pay_brand":null,"raw_response":{"MSG":"정상승인",)"
            R"("RQ04":"536148******7788","RS04":"0000","RS07":"240517103000","RS08":"202405170001",)"
            R"("RS09":"30871925","RS12":"신한카드","SUC":"00"}}})");
  // Slots are counted from 0 and split at "^": D1 is slot 0, slot 1 is empty, the amount 15000 is
  // slot 2 and the installment 3 is slot 3, padded to "03".
  EXPECT_EQ(agent.targets(),
            std::vector<std::string>{"/?callback=kiosk_cb&REQ=D1^^15000^03^^^^^^^^90^A^^^^^^^^^^^^^^^^^^^^^^^^"});
  const auto log = log_lines();
  ASSERT_EQ(log.size(), 1u);
  // A masked value keeps its length and last four characters: "30871925" becomes length=8,
  // suffix=1925. In response_diagnostics, RS07, RS08 and RS09 are reduced to presence and length,
  // and codes the reply lacks appear as empty strings. The raw reply is not logged.
  EXPECT_EQ(log[0].dump(),
            R"({"amount":15000,"approval_no":"[REDACTED:length=8:suffix=1925]","card_name":"신한카드",)"
            R"("card_no":"[REDACTED:length=16:suffix=7788]","easy_pay_brand":null,"error_code":null,)"
            R"("kind":"approval","message":"결제 승인 완료","payment_method":"credit",)"
            R"("response_diagnostics":{"rq01":"","rq02":"","rq03":"","rq07":"","rs02":"","rs03":"",)"
            R"("rs04":"0000","rs07":{"length":12,"present":true},"rs08":{"length":12,"present":true},)"
            R"("rs09":{"length":8,"present":true},"rs21":"","suc":"00"},"success":true,)"
            R"("transaction_date":"240517103000","transaction_id":"[REDACTED:length=12:suffix=0001]",)"
            R"("ts":")" + kTs + R"("})");
}

// Fixes the exact text each sending command puts on the wire, including omitted arguments and
// values at or past the usual limits. The replies play no part here beyond ending each request.
TEST_F(PaymentCommands, EachKindOfRequestGoesOutByteForByte) {
  fake_agent::FakeAgent agent;
  // A default reply serves the whole table without queueing one per row. SUC 01 makes these
  // transactions fail, which is enough because the request has gone out by then.
  agent.set_default_reply(reply({{"SUC", "01"}}));
  // Fills up the empty slots after the "A" in slot 12. Twelve carets before it and 24 after it
  // make 36, which is 37 slots.
  const std::string tail24(24, '^');
  // The payment rows show how the method picks the form: "simple_pay" and "easy" give the easy
  // payment form, where an installment of 3 is sent as "00", while "Easy" with a capital falls to
  // the card form. In the card form a missing or null installment is "00", 3 is "03" and 100 goes
  // out as "100", padded but not cut. The request may also come as an array of its three members,
  // as in the fourth row.
  struct Case {
    // One input line as built by call(). Cancellation dates are cut to six characters without a
    // calendar check: "240517103000" gives 240517, "241317103000999" gives 241317, and the shorter
    // "0517" stays as it is. For cash receipts, the purposes "02" and "1" end up as "00", and the
    // reasons "4" and "12" as 1, the value a missing reason gets too.
    std::string call;
    // The expected text after "REQ=", still percent-encoded. In a scanned code "#" becomes %23 and
    // "&" becomes %26, so "1234#5678&REQ=1" stays inside its slot and cannot begin another query
    // parameter. A voluntary receipt cancellation leaves its identifier out, which is why
    // "010^1234" is accepted in that row and missing from the request.
    std::string req;
  } cases[] = {
      {call("request_payment", {{"request", {{"amount", 1000}, {"payment_method", "simple_pay"}, {"installment", 3}}}}),
       "D1^^1000^00^^^^^^NNNNNNNN^^30^A^^^^^FRNM=SICL%23^^^^^^^^^^^^^^^^^^^"},
      {call("request_payment", {{"request", {{"amount", 1}, {"payment_method", "easy"}}}}),
       "D1^^1^00^^^^^^NNNNNNNN^^30^A^^^^^FRNM=SICL%23^^^^^^^^^^^^^^^^^^^"},
      {call("request_payment", {{"request", {{"amount", 99999999}, {"payment_method", "Easy"}, {"installment", 99}}}}),
       "D1^^99999999^99^^^^^^^^90^A" + tail24},
      {call("request_payment", {{"request", json::array({1000, "credit", nullptr})}}), "D1^^1000^00^^^^^^^^90^A" + tail24},
      {call("request_simple_payment",
            {{"amount", 500}, {"barcodeData", "1234#5678&REQ=1"}, {"naverpayConnect", {{"merchantId", "M-1"}, {"terminalId", "T_2"}}}}),
       "D1^^500^00^^^^^^NNNNNNNN^^20^A^^^^^FRNM=SICL%23NPAY_CONNECT_MERCHANT_ID=M-1%23NPAY_CONNECT_TERMINAL_ID=T_2%23"
       "^^^^B1234%235678%26REQ=1^^^^^^^^^^^^^^^"},
      {call("request_simple_payment", {{"amount", 1}, {"barcodeData", "hQVDUFYx"}, {"naverpayConnect", nullptr}}),
       "D1^^1^00^^^^^^NNNNNNNN^^20^A^^^^^FRNM=SICL%23^^^^$426851564455465978^^^^^^^^^^^^^^^"},
      {call("resend_last_transaction", json::object()), "LA^"},
      {call("cancel_payment",
            {{"approvalNo", "30871925"}, {"transactionId", "TX20240517001"}, {"transactionDate", "240517103000"}, {"amount", 15000}}),
       "D4^^15000^00^240517^30871925^^^^^^30^A" + tail24},
      {call("cancel_payment", {{"approvalNo", "30871925"},
                               {"transactionId", "TX20240517001"},
                               {"transactionDate", "240517103000"},
                               {"amount", 15000},
                               {"paymentMethod", "easy"}}),
       "D4^^15000^00^240517^30871925^^^^NNNNNNNN^^30^A^^^^^FRNM=SICL%23^^TX20240517001^^^^^^^^^^^^^^^^^"},
      // The card form carries no transaction id, so whatever it holds sends nothing amiss.
      {call("cancel_payment",
            {{"approvalNo", "1"}, {"transactionId", "T^\n"}, {"transactionDate", "240517"}, {"amount", 1}, {"paymentMethod", " easy"}}),
       "D4^^1^00^240517^1^^^^^^30^A" + tail24},
      {call("request_cash_receipt", {{"amount", 5000}, {"purpose", "00"}}), "B1^00^5000^^^^^^^^^30^A" + tail24},
      {call("cancel_cash_receipt",
            {{"approvalNo", "87650321"}, {"transactionDate", "240517103000"}, {"amount", 5000}, {"purpose", "01"}, {"reason", "1"}}),
       "B2^01^5000^1^240517^87650321^^^^NNNNNNNN^^30^A" + tail24},
      {call("cancel_cash_receipt", {{"approvalNo", "1"},
                                    {"transactionDate", "240517"},
                                    {"amount", 1},
                                    {"mode", "voluntary"},
                                    {"identifier", "010^1234"},
                                    {"purpose", "01"}}),
       "B4^00^1^1^240517^1^^^^NNNNNNNN^^30^A" + tail24},
      // Values outside the codes or ranges that a shop normally sends are the
      // terminal's to judge: each command maps them or passes them on, and
      // never refuses them itself.
      {call("request_payment", {{"request", {{"amount", 0}, {"payment_method", "credit"}, {"installment", 100}}}}),
       "D1^^0^100^^^^^^^^90^A" + tail24},
      {call("request_payment", {{"request", {{"amount", 4294967295u}, {"payment_method", "easy"}}}}),
       "D1^^4294967295^00^^^^^^NNNNNNNN^^30^A^^^^^FRNM=SICL%23^^^^^^^^^^^^^^^^^^^"},
      {call("request_simple_payment", {{"amount", 0}, {"barcodeData", "12345678"}}),
       "D1^^0^00^^^^^^NNNNNNNN^^20^A^^^^^FRNM=SICL%23^^^^B12345678^^^^^^^^^^^^^^^"},
      {call("cancel_payment", {{"approvalNo", "1"}, {"transactionId", "T"}, {"transactionDate", "0517"}, {"amount", 0}}),
       "D4^^0^00^0517^1^^^^^^30^A" + tail24},
      {call("cancel_payment",
            {{"approvalNo", "1"}, {"transactionId", "T"}, {"transactionDate", "241317103000999"}, {"amount", 1}}),
       "D4^^1^00^241317^1^^^^^^30^A" + tail24},
      {call("cancel_payment", {{"approvalNo", "1"},
                               {"transactionId", "T"},
                               {"transactionDate", "2405AB12"},
                               {"amount", 1},
                               {"paymentMethod", "easy"}}),
       "D4^^1^00^2405AB^1^^^^NNNNNNNN^^30^A^^^^^FRNM=SICL%23^^T^^^^^^^^^^^^^^^^^"},
      {call("request_cash_receipt", {{"amount", 0}, {"purpose", "02"}}), "B1^00^0^^^^^^^^^30^A" + tail24},
      {call("request_cash_receipt", {{"amount", 1}, {"purpose", "1"}}), "B1^00^1^^^^^^^^^30^A" + tail24},
      {call("cancel_cash_receipt",
            {{"approvalNo", "1"}, {"transactionDate", "999999"}, {"amount", 1}, {"reason", "4"}, {"purpose", "02"}}),
       "B2^00^1^1^999999^1^^^^NNNNNNNN^^30^A" + tail24},
      {call("cancel_cash_receipt", {{"approvalNo", "1"}, {"transactionDate", "2405"}, {"amount", 0}, {"reason", "12"}}),
       "B2^00^0^1^2405^1^^^^NNNNNNNN^^30^A" + tail24},
      {call("request_identifier_input", json::object()),
       // The prompt's escapes go out as they are: the agent decodes them into EUC-KR.
       "CR^C3^^^^30^%C0%FC%C8%AD%B9%F8%C8%A3%B8%A6%20%C0%D4%B7%C2%C7%D8%C1%D6%BC%BC%BF%E4^true" +
           std::string(29, '^')},
      {call("request_identifier_input", {{"prompt", "Member-No 1"}, {"timeoutSec", 0}}),
       "CR^C3^^^^0^Member-No%201^true" + std::string(29, '^')},
  };
  // The rows go through one run of the program, one call per line, so answers and requests come
  // back in table order.
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.call);
  const auto answers = invoke(lines, agent.url());
  ASSERT_EQ(answers.size(), std::size(cases));
  const auto targets = agent.targets();
  // Proves that no row was held back by a check, and makes the indexing below valid.
  ASSERT_EQ(targets.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(targets[i], "/?callback=kiosk_cb&REQ=" + cases[i].req) << cases[i].call;
    // A refusal by the terminal is still a result under "ok"; "err" is left to calls that could
    // not be carried out.
    EXPECT_TRUE(answers[i].starts_with(R"({"ok":{"success":false)")) << answers[i];
  }
}

// The agent decodes percent escapes before it splits the request at "^":
// what a scanned code or a typed number holds must reach it unchanged, in
// its own slot.
TEST_F(PaymentCommands, TextsReachTheAgentExactlyAsGiven) {
  // Looks at what the agent sees after decoding rather than at the raw request. For the code
  // "1234%5E5678" the percent sign itself has to be escaped on the way out; sent as it is, it
  // would decode to a caret and split the code across two slots.
  fake_agent::FakeAgent agent;
  agent.set_default_reply(reply({{"SUC", "01"}}));
  struct Case {
    std::string call;
    // Slot numbers from 0 with the decoded text expected there, such as 21 for the scanned code, 5
    // for the approval number and 19 for the transaction id.
    std::vector<std::pair<std::size_t, std::string>> slots;
  } cases[] = {
      {call("request_simple_payment", {{"amount", 1}, {"barcodeData", "1234%5E5678"}}), {{21, "B1234%5E5678"}}},
      {call("request_simple_payment", {{"amount", 1},
                                       {"barcodeData", "12%26REQ=D4%23%25%"},
                                       {"naverpayConnect", {{"merchantId", "M-1"}, {"terminalId", "T_2"}}}}),
       {{17, "FRNM=SICL#NPAY_CONNECT_MERCHANT_ID=M-1#NPAY_CONNECT_TERMINAL_ID=T_2#"}, {21, "B12%26REQ=D4%23%25%"}}},
      {call("cancel_payment", {{"approvalNo", "%5E1"},
                               {"transactionId", "T%5E%5E1"},
                               {"transactionDate", "240517"},
                               {"amount", 1},
                               {"paymentMethod", "easy"}}),
       {{5, "%5E1"}, {19, "T%5E%5E1"}}},
      {call("cancel_cash_receipt", {{"approvalNo", "1%26"},
                                    {"transactionDate", "240517"},
                                    {"amount", 1},
                                    {"identifier", "010%5E1234"}}),
       {{5, "1%26"}, {26, "010%5E1234"}}},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.call);
  const auto answers = invoke(lines, agent.url());
  const auto targets = agent.targets();
  // The answers are printed on failure because a call stopped by a check sends nothing, and its
  // answer names the check.
  ASSERT_EQ(targets.size(), std::size(cases)) << testing::PrintToString(answers);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Undoes the percent-encoding as the agent would, before the text is split.
    const std::string request = fake_agent::FakeAgent::request_text(targets[i]);
    // Starts with one empty slot, so n carets give n + 1 slots and empty ones at the end are
    // counted as well.
    std::vector<std::string> slots(1);
    for (const char c : request) {
      if (c == '^') {
        slots.emplace_back();
      } else {
        slots.back() += c;
      }
    }
    // A caret that got in from an argument would make 38 slots and shift those after it, so the
    // count is checked before single slots are read.
    ASSERT_EQ(slots.size(), 37u) << request;
    for (const auto& [slot, text] : cases[i].slots) EXPECT_EQ(slots[slot], text) << request;
  }
}

// Similar replies mean different things to different commands. In the transaction rows, SUC 00
// must be joined by RS04 0000 to count as success. If RS04 holds another code, that becomes the
// error code, as with 7001; without RS04, SUC does, as with 02. A resend with SUC 00 and no RS04
// is reported as having no last transaction, with a null code.
TEST_F(PaymentCommands, RepliesBecomeResultsAsEachCommandReadsThem) {
  fake_agent::FakeAgent agent;
  // The approval number here is what a cancellation falls back on when the reply has no RS09. An
  // RS09 that is present but empty is kept as "", and a new cash receipt has no number to fall
  // back on and gives null.
  const json cancel_args = {{"approvalNo", "30871925"}, {"transactionId", "T"}, {"transactionDate", "240517"}, {"amount", 1}};
  const json receipt_cancel_args = {{"approvalNo", "87650321"}, {"transactionDate", "240517"}, {"amount", 1}};
  struct Case {
    // Queued for this row's call. The identifier rows read RDATA instead of the RS fields: "
    // 01012345678 " is trimmed, blank data counts as no entry, and SUC " 00" is not trimmed and so
    // is no success. A MSG in a failed entry is passed on even if it is empty; without one a
    // standard text is used.
    Reply reply;
    std::string call;
    json expected;  // the members of the answer that matter here
  } cases[] = {
      {reply({{"SUC", "00"}, {"RS04", "0000"}, {"RS08", "X"}}), call("cancel_payment", cancel_args),
       {{"success", true}, {"approval_no", "30871925"}, {"message", "결제 취소 완료"}}},
      {reply({{"SUC", "00"}, {"RS04", "0000"}, {"RS09", ""}}), call("cancel_payment", cancel_args),
       {{"success", true}, {"approval_no", ""}}},
      {reply({{"SUC", "00"}, {"RS04", "7001"}}), call("cancel_payment", cancel_args),
       {{"success", false}, {"error_code", "7001"}, {"message", "취소 실패 (응답코드 7001)"}}},
      {reply({{"SUC", "00"}, {"RS04", "0000"}}), call("cancel_cash_receipt", receipt_cancel_args),
       {{"success", true}, {"approval_no", "87650321"}, {"message", "현금영수증 취소 완료"}}},
      {reply({{"SUC", "00"}, {"RS04", "0000"}, {"RQ04", "010****5678"}}), call("request_cash_receipt", {{"amount", 1}, {"purpose", "01"}}),
       {{"success", true}, {"approval_no", nullptr}, {"card_no", "010****5678"}, {"message", "현금영수증 발행 완료"}}},
      {reply({{"SUC", "02"}}), call("request_cash_receipt", {{"amount", 1}, {"purpose", "00"}}),
       {{"success", false}, {"error_code", "02"}, {"message", "현금영수증 발행 실패 (응답코드 02)"}}},
      {reply({{"SUC", "00"}, {"RS04", "8760"}}),
       call("request_simple_payment", {{"amount", 1}, {"barcodeData", "12345678"}}),
       {{"success", false},
        {"error_code", "8760"},
        {"message",
         "간편결제 승인기관에서 결제코드를 승인하지 않았습니다. 취소 후 다시 스캔해 주세요. 계속 거절되면 단말 로그를 확인해 "
         "주세요. (응답코드 8760)"}}},
      {reply({{"SUC", "00"}, {"RS04", "0000"}, {"RS21", "KC"}}),
       call("request_simple_payment", {{"amount", 1}, {"barcodeData", "12345678"}}),
       {{"success", true}, {"card_name", "카카오페이"}, {"easy_pay_brand", "KC"}, {"message", "간편결제 승인 완료"}}},
      {reply({{"SUC", "00"}}), call("resend_last_transaction", json::object()),
       {{"success", false}, {"error_code", nullptr}, {"message", "직전거래 내역 없음"}}},
      {reply({{"SUC", "00"}, {"RS04", "0000"}, {"RQ01", "D1"}}), call("resend_last_transaction", json::object()),
       {{"success", true}, {"message", "직전거래 재전송 완료"}, {"raw_response", {{"RQ01", "D1"}, {"RS04", "0000"}, {"SUC", "00"}}}}},
      {reply({{"SUC", "00"}, {"RDATA", " 01012345678 "}}), call("request_identifier_input", json::object()),
       {{"success", true}, {"identifier", "01012345678"}, {"message", "식별번호 입력 완료"}}},
      {reply({{"SUC", " 00"}, {"RDATA", "0101"}}), call("request_identifier_input", json::object()),
       {{"success", false}, {"identifier", nullptr}, {"message", "식별번호 입력 취소 또는 시간 초과"}}},
      {reply({{"SUC", "01"}, {"RDATA", "0101"}, {"MSG", ""}}), call("request_identifier_input", json::object()),
       {{"success", false}, {"identifier", nullptr}, {"message", ""}}},
      {reply({{"SUC", "00"}, {"RDATA", "  "}, {"MSG", "사용자 취소"}}), call("request_identifier_input", json::object()),
       {{"success", false}, {"identifier", nullptr}, {"message", "사용자 취소"}}},
  };
  std::vector<std::string> lines;
  // Replies are queued in the order of the calls, since the agent does not know which row a
  // request belongs to. Adding one without the other would shift the pairs that follow.
  for (auto& c : cases) {
    agent.push(c.reply);
    lines.push_back(c.call);
  }
  const auto answers = invoke(lines, agent.url());
  ASSERT_EQ(answers.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Results of two shapes pass through here, so just the members named in a row are compared.
    const json answer = json::parse(answers[i])["ok"];
    for (const auto& [key, value] : cases[i].expected.items()) EXPECT_EQ(answer[key], value) << cases[i].call << " " << key;
  }
  // The identifier itself never reaches the log.
  const auto log = log_lines();
  // Successes and failures alike leave one entry, which makes the log index equal to the row index
  // below.
  ASSERT_EQ(log.size(), std::size(cases));
  // Row 10 is the successful entry of 01012345678. Comparing the whole line shows that neither the
  // identifier nor a masked form of it is there.
  EXPECT_EQ(log[10].dump(), R"({"amount":0,"kind":"identifier_input","payment_method":"device","success":true,"ts":")" + kTs + "\"}");
  EXPECT_EQ(log[0]["kind"], "cancel");
  EXPECT_EQ(log[0]["payment_method"], "credit");
  EXPECT_EQ(log[3]["kind"], "cash_receipt_cancel");
  EXPECT_EQ(log[4]["kind"], "cash_receipt_approval");
  EXPECT_EQ(log[4]["payment_method"], "cash");
  EXPECT_EQ(log[8]["kind"], "resend_last");
  EXPECT_EQ(log[8]["payment_method"], "credit");
}

// These refusals are results with a code, not errors: nothing is sent, yet an entry is logged.
// That differs from arguments that cannot be read at all, which leave no entry.
TEST_F(PaymentCommands, ChecksRefuseBeforeAnythingIsSentAndAreLogged) {
  fake_agent::FakeAgent agent;
  // Well-formed identifiers, paired with a faulty scanned code to show that they are still logged
  // when another check fails.
  const json good_ids = {{"merchantId", "M-1"}, {"terminalId", "T_2"}};
  // Codes of 7 and of 513 characters are refused, while the 8 characters of "12345678" pass
  // elsewhere. The scanned code is checked before the connect identifiers: the row where both are
  // faulty reports the code. A caret or control character is refused in a text that would be sent;
  // a date is judged by its first six characters, and both "24^517" and "2405\t1" contain one.
  struct Case {
    std::string call;
    std::string code;
  } cases[] = {
      {call("request_simple_payment", {{"amount", 1}, {"barcodeData", "1234567"}}), "EASYCARD_INVALID_BARCODE"},
      {call("request_simple_payment", {{"amount", 1}, {"barcodeData", std::string(513, '1')}}), "EASYCARD_INVALID_BARCODE"},
      {call("request_simple_payment", {{"amount", 1}, {"barcodeData", "1234^5678"}, {"naverpayConnect", good_ids}}),
       "EASYCARD_INVALID_BARCODE"},
      {call("request_simple_payment", {{"amount", 1}, {"barcodeData", "1234 5678"}, {"naverpayConnect", {{"merchantId", "a/b"}, {"terminalId", ""}}}}),
       "EASYCARD_INVALID_BARCODE"},
      {call("request_simple_payment", {{"amount", 1}, {"barcodeData", "바코드바코드"}}), "EASYCARD_INVALID_BARCODE"},
      {call("request_simple_payment",
            {{"amount", 1}, {"barcodeData", "12345678"}, {"naverpayConnect", {{"merchantId", std::string(65, 'M')}, {"terminalId", "T"}}}}),
       "EASYCARD_INVALID_CONNECT_IDENTIFIERS"},
      {call("request_simple_payment", {{"amount", 1}, {"barcodeData", "12345678"}, {"naverpayConnect", {{"merchantId", "M"}, {"terminalId", ""}}}}),
       "EASYCARD_INVALID_CONNECT_IDENTIFIERS"},
      {call("cancel_payment", {{"approvalNo", "1^2"}, {"transactionId", "T"}, {"transactionDate", "240517"}, {"amount", 1}}),
       "EASYCARD_INVALID_REQUEST_TEXT"},
      {call("cancel_payment", {{"approvalNo", "1"}, {"transactionId", "T\n"}, {"transactionDate", "240517"}, {"amount", 1}, {"paymentMethod", "easy"}}),
       "EASYCARD_INVALID_REQUEST_TEXT"},
      {call("cancel_cash_receipt", {{"approvalNo", "1"}, {"transactionDate", "240517"}, {"amount", 1}, {"identifier", "010^1"}}),
       "EASYCARD_INVALID_REQUEST_TEXT"},
      // The part of the date that goes into its slot.
      {call("cancel_payment", {{"approvalNo", "1"}, {"transactionId", "T"}, {"transactionDate", "24^517"}, {"amount", 1}}),
       "EASYCARD_INVALID_REQUEST_TEXT"},
      {call("cancel_cash_receipt", {{"approvalNo", "1"}, {"transactionDate", "2405\t17"}, {"amount", 1}}),
       "EASYCARD_INVALID_REQUEST_TEXT"},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.call);
  // The prompt is sent escaped, yet the agent splits at "^" after decoding.
  lines.push_back(call("request_identifier_input", {{"prompt", "A^B"}}));
  // The identifier prompt is the extra last line. It stands outside the table because its result
  // has no error_code member to compare.
  const auto answers = invoke(lines, agent.url());
  ASSERT_EQ(answers.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(json::parse(answers[i])["ok"]["error_code"], cases[i].code) << cases[i].call;
  }
  // Without an error_code member, the identifier result carries the code at the start of its
  // message.
  EXPECT_EQ(answers.back(),
            R"({"ok":{"success":false,"identifier":null,"message":"EASYCARD_INVALID_REQUEST_TEXT: )"
            R"(단말 요청에 쓸 수 없는 문자(^ 또는 제어 문자)가 들어 있습니다.","raw_response":null}})");
  // Nothing at all reached the agent, so a refused call cannot have left a transaction behind.
  EXPECT_TRUE(agent.targets().empty());
  const auto log = log_lines();
  ASSERT_EQ(log.size(), std::size(cases) + 1);
  EXPECT_EQ(log.back()["success"], false);
  EXPECT_EQ(log[0]["kind"], "approval");
  EXPECT_EQ(log[0]["payment_method"], "easy");
  EXPECT_EQ(log[0]["error_code"], "EASYCARD_INVALID_BARCODE");
  EXPECT_EQ(log[0]["message"], "결제 바코드를 읽지 못했습니다. 다시 스캔해 주세요.");
  // Row 2 has a faulty scanned code but good identifiers. The log writes them with underscores,
  // merchant_id rather than merchantId.
  EXPECT_EQ(log[2]["naverpay_connect"], json({{"merchant_id", "M-1"}, {"terminal_id", "T_2"}}));
  // Row 3 has unusable identifiers, "a/b" and an empty one, and these are kept out of the log.
  EXPECT_FALSE(log[3].contains("naverpay_connect"));
  EXPECT_EQ(log[7]["kind"], "cancel");
}

// A second request is turned away while one is in progress instead of waiting its turn. A queued
// payment could otherwise reach the terminal after the customer or the shop has given up on it.
TEST_F(PaymentCommands, TwoPaymentsAtOnceReachTheAgentOneAtATime) {
  fake_agent::FakeAgent agent;
  Reply slow = reply({{"SUC", "00"}, {"RS04", "0000"}});
  // Keeps the first payment in progress long enough for the second to meet it.
  slow.delay = 500ms;
  agent.push(slow);
  const std::string payment = call("request_payment", {{"request", {{"amount", 1000}, {"payment_method", "credit"}}}});
  // Calls put in one JSON array on a single line run at the same time; on separate lines the
  // second would start after the first had ended.
  const auto answers = invoke({"[" + payment + "," + payment + "]"}, agent.url());
  ASSERT_EQ(answers.size(), 2u);
  std::vector<json> results = {json::parse(answers[0])["ok"], json::parse(answers[1])["ok"]};
  // Either payment may get to the agent first, so the refused one is looked up and 1 - busy is the
  // other. If neither was refused, busy is 1 and the next check fails.
  const int busy = results[0]["error_code"] == "EASYCARD_BUSY" ? 0 : 1;
  EXPECT_EQ(results[busy]["error_code"], "EASYCARD_BUSY");
  EXPECT_EQ(results[busy]["message"], "다른 단말 요청이 처리 중입니다. 잠시 후 거래 결과를 확인해 주세요.");
  EXPECT_EQ(results[1 - busy]["success"], true);
  // One request for two calls: the refused payment was not sent later either.
  EXPECT_EQ(agent.targets().size(), 1u);
  const auto log = log_lines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["error_code"], "EASYCARD_BUSY");  // the refused one is logged first, at once
  EXPECT_EQ(log[1]["success"], true);
}

TEST_F(PaymentCommands, EveryCommandAnswersAStoppedAgentWithAResult) {
  // An agent that refuses connections, as when the program is not running.
  fake_agent::FakeAgent refusing(/*refuse=*/true);
  // The cancellation also passes two recovery arguments, one of them null; they change neither its
  // answer nor its log entry.
  const auto answers = invoke(
      {call("request_payment", {{"request", {{"amount", 1}, {"payment_method", "credit"}}}}),
       call("request_simple_payment", {{"amount", 1}, {"barcodeData", "12345678"}}),
       call("resend_last_transaction", json::object()),
       call("cancel_payment", {{"approvalNo", "1"}, {"transactionId", "T"}, {"transactionDate", "240517"}, {"amount", 1},
                               {"recoveryOperationId", "job"}, {"recoveryEffectId", nullptr}}),
       call("request_cash_receipt", {{"amount", 1}, {"purpose", "00"}}),
       call("cancel_cash_receipt", {{"approvalNo", "1"}, {"transactionDate", "240517"}, {"amount", 1}}),
       call("request_identifier_input", json::object())},
      refusing.url());
  ASSERT_EQ(answers.size(), 7u);
  // The first six share one result shape, so the same text fits them whatever their arguments
  // were.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(answers[i], R"({"ok":)" + kNotRunning + "}") << i;
  EXPECT_EQ(answers[6],
            R"({"ok":{"success":false,"identifier":null,"message":"EASYCARD_NOT_RUNNING: EasyCardK가 실행되지 않았습니다. )"
            R"(EasyCardK를 먼저 실행해주세요.","raw_response":null}})");
  const auto log = log_lines();
  ASSERT_EQ(log.size(), 7u);
  // The answer has null for the approval number, the transaction id and the card number; the log
  // writes these as a bare [REDACTED], with no length or suffix to tell. card_name and
  // transaction_date stay null. There is no response_diagnostics because no reply came.
  EXPECT_EQ(log[3].dump(),
            R"({"amount":1,"approval_no":"[REDACTED]","card_name":null,"card_no":"[REDACTED]","easy_pay_brand":null,)"
            R"("error_code":"EASYCARD_NOT_RUNNING","kind":"cancel","message":"EasyCardK가 실행되지 않았습니다. )"
            R"(EasyCardK를 먼저 실행해주세요.","payment_method":"credit","success":false,"transaction_date":null,)"
            R"("transaction_id":"[REDACTED]","ts":")" + kTs + R"("})");
  // The identifier entry has no member for an error code or message, so a stopped agent shows up
  // as success false alone.
  EXPECT_EQ(log[6].dump(), R"({"amount":0,"kind":"identifier_input","payment_method":"device","success":false,"ts":")" + kTs + "\"}");
}

TEST_F(PaymentCommands, ResendGivesUpAfterEightSeconds) {
  fake_agent::FakeAgent agent;
  Reply silent;
  // The agent takes the request but sends nothing back, so the wait can end only by the command's
  // own time limit.
  silent.behaviour = Reply::Behaviour::silent;
  agent.push(silent);
  // A steady clock is not moved by changes of the system time. The measured span includes starting
  // the program, which can lengthen it but not shorten it.
  const auto started = std::chrono::steady_clock::now();
  const auto answers = invoke({call("resend_last_transaction", json::object())}, agent.url());
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(json::parse(answers[0])["ok"]["error_code"], "EASYCARD_TIMEOUT");
  // The lower bound shows that the command really waited its eight seconds. The upper one is wide
  // to allow for a loaded machine, yet well below the 120 s that invoke() allows.
  EXPECT_GE(waited, 8s);
  EXPECT_LT(waited, 60s);
}

// Covers a list that is too short, a wrong type, a missing inner field, a number out of range and
// a missing argument. Such calls answer with "err" in place of "ok".
TEST_F(PaymentCommands, ArgumentsThatCannotBeReadRejectTheCallBeforeAnythingHappens) {
  fake_agent::FakeAgent agent;
  // The fourth call has two faulty arguments, the amount -1 and the mode 5. The amount is the one
  // reported, so the order in which arguments are read is part of what callers see.
  const auto answers = invoke(
      {call("request_payment", {{"request", json::array({1000, "credit"})}}),
       call("request_simple_payment", {{"amount", "1000"}, {"barcodeData", "12345678"}}),
       call("request_simple_payment", {{"amount", 1}, {"barcodeData", "12345678"}, {"naverpayConnect", {{"merchantId", "M"}}}}),
       call("cancel_cash_receipt", {{"approvalNo", "1"}, {"transactionDate", "2"}, {"amount", -1}, {"mode", 5}}),
       call("cancel_payment", {{"approvalNo", "1"}, {"transactionId", "T"}, {"amount", 1}})},
      agent.url());
  EXPECT_EQ(answers,
            (std::vector<std::string>{
                R"({"err":"invalid args `request` for command `request_payment`: invalid length 2, expected struct PaymentRequest with 3 elements"})",
                R"({"err":"invalid args `amount` for command `request_simple_payment`: invalid type: string \"1000\", expected u32"})",
                R"({"err":"invalid args `naverpayConnect` for command `request_simple_payment`: missing field `terminalId`"})",
                R"({"err":"invalid args `amount` for command `cancel_cash_receipt`: invalid value: integer `-1`, expected u32"})",
                R"({"err":"invalid args `transactionDate` for command `cancel_payment`: command cancel_payment missing required key transactionDate"})"}));
  EXPECT_TRUE(agent.targets().empty());
  // No entry is written, because the arguments are read before the command itself begins.
  EXPECT_TRUE(log_lines().empty());
}

// ---- the agent's processes, in a process namespace of their own ----

TEST_F(PaymentCommands, ProcessChecksSeeOnlyTheProgramsThatRun) {
  // The order of the calls matters: the check has to see EzMSR.exe before the next call ends it.
  // EasyCard.exe was not started, so the last call shows that stopping a program that is not there
  // is a success with was_running false.
  const auto answers = invoke({call("kicc_check_processes", json::object()), call("kicc_kill_ezmsr", json::object()),
                               call("kicc_kill_ezcardca", json::object())},
                              "http://127.0.0.1:9/", {"EzMSR.exe"});
  EXPECT_EQ(answers, (std::vector<std::string>{
                         R"({"ok":{"ezcardca_running":false,"ezmsr_running":true,"platform_supported":true}})",
                         R"({"ok":{"outcome":"ok","was_running":true,"message":"EZMSR 종료 완료."}})",
                         R"({"ok":{"outcome":"ok","was_running":false,"message":"EzCardCA 미실행 — 정리할 항목 없음."}})"}));
}

TEST_F(PaymentCommands, TheAgentIsStartedFromItsSetPathOnlyWhenItIsNotRunning) {
  // The file name is what counts: the process check recognises the agent by the program name
  // EasyCard.exe, wherever it lies.
  const fs::path agent_program = dir_ / "kicc" / "EasyCard.exe";
  fs::create_directories(agent_program.parent_path());
  std::ofstream(agent_program) << "#!/bin/sh\nwhile :; do sleep 1; done\n";
  fs::permissions(agent_program, fs::perms::owner_all);
  const auto answers = invoke({call("kicc_start_ezcardca", json::object()), call("kicc_check_processes", json::object()),
                               call("kicc_start_ezcardca", json::object())},
                              "http://127.0.0.1:9/", {}, /*isolated=*/true,
                              {{"MIRELUND_KICC_AGENT_PATH", agent_program.string()}});
  EXPECT_EQ(answers, (std::vector<std::string>{
                         R"({"ok":{"started":true,"already_running":false,"message":"EzCardCA 실행 요청 완료 ()" +
                             agent_program.string() + R"()."}})",
                         R"({"ok":{"ezcardca_running":true,"ezmsr_running":false,"platform_supported":true}})",
                         R"({"ok":{"started":false,"already_running":true,"message":"EzCardCA 가 이미 실행 중입니다."}})"}));

  // A new run in a new namespace: the agent started above ended with its own namespace, so this
  // start is not answered with already_running.
  const auto missing = invoke({call("kicc_start_ezcardca", json::object())}, "http://127.0.0.1:9/", {},
                              /*isolated=*/true, {{"MIRELUND_KICC_AGENT_PATH", ""}});
  // Error 2 is the system's "no such file". Its text is taken from the platform rather than
  // written out here. The doubled backslashes are JSON escapes for single ones.
  EXPECT_EQ(missing, std::vector<std::string>{
                         R"({"ok":{"started":false,"already_running":false,"message":"EzCardCA 실행 실패: )" +
                         platform::os_error_text(2) + R"(. 설치 경로 확인 필요 (C:\\KICC\\EasyCardK\\EasyCard.exe)."}})"});
}

// Stopping the agent while a payment holds it would lose the payment's reply:
// the stop is refused with a code of its own, the payment goes through and
// the agent still runs. Once the payment is over the stop works.
TEST_F(PaymentCommands, TheAgentIsNotStoppedWhileAPaymentHoldsIt) {
  fake_agent::FakeAgent agent;
  agent.push(reply({{"SUC", "00"}, {"RS04", "0000"}, {"RS09", "30871925"}, {"RS08", "202405170001"},
                    {"RS07", "240517103000"}, {"MSG", "정상승인"}}));
  // Holding the reply, in place of a fixed delay, keeps the payment in progress until the test
  // lets it go, however slow the machine is.
  agent.hold_replies();
  // The commands come through a pipe here, not from a file, as later ones depend on earlier
  // answers. That makes $3 the data directory in this script, where invoke() uses it for the input
  // file. With --tagged the answers carry the id of their call, so they can be told apart when
  // they arrive out of order.
  const std::string script = stand_ins_script({"EasyCard.exe"}) +
                             "XDG_DATA_HOME=\"$3\" exec \"$0\" --tagged --agent-url \"$1\" --now \"$2\"\n";
  testkit::PipedProcess pos("unshare", isolated_shell_args(script, {agent.url(), kNow, (dir_ / "data").string()}));
  ASSERT_TRUE(pos.started());
  // Writes one tagged call and returns without waiting, which lets further calls go out while the
  // payment is pending.
  auto send = [&](const std::string& id, const std::string& command, const json& args) {
    pos.write_line(json{{"id", id}, {"cmd", command}, {"args", args}}.dump());
  };
  send("pay", "request_payment", {{"request", {{"amount", 2800}, {"payment_method", "credit"}, {"installment", 0}}}});
  ASSERT_TRUE(agent.wait_for_requests(1, 60s)) << "the payment never reached the agent";
  // Both calls are answered while the payment is still waiting, although it was sent first. The
  // look after the refused stop shows that the agent is still there.
  send("stop", "kicc_kill_ezcardca", json::object());
  send("look", "kicc_check_processes", json::object());
  EXPECT_EQ(pos.read_line(), R"({"id":"stop","err":")" + std::string(hardware::payment::kAgentInUseText) + "\"}\n");
  EXPECT_EQ(pos.read_line(),
            R"({"id":"look","ok":{"ezcardca_running":true,"ezmsr_running":false,"platform_supported":true}})" "\n");
  // From here the payment can finish; its answer is the next line to be read.
  agent.release_replies();
  const json paid = json::parse(pos.read_line());
  EXPECT_EQ(paid["id"], "pay");
  EXPECT_EQ(paid["ok"]["success"], true) << paid.dump();
  EXPECT_EQ(paid["ok"]["approval_no"], "30871925");
  // The same call as before now succeeds, so the refusal lasted no longer than the payment.
  send("stop", "kicc_kill_ezcardca", json::object());
  EXPECT_EQ(pos.read_line(), R"({"id":"stop","ok":{"outcome":"ok","was_running":true,"message":"EzCardCA 종료 완료."}})" "\n");
  // The end of its input lets the program finish, and the exit code is then checked.
  pos.close_input();
  EXPECT_EQ(pos.wait_for_exit(), 0);
}

TEST_F(PaymentCommands, TheModuleStatusCombinesTheProcessesAndAShortProbe) {
  using Behaviour = Reply::Behaviour;
  // Builds the page the agent serves to the probe. The body is put into the given encoding, so one
  // row can send the same text as UTF-16 with a byte order mark.
  auto page = [](Behaviour behaviour, int status, std::string body, std::string encoding = "utf-8") {
    Reply r;
    r.behaviour = behaviour;
    r.status = status;
    r.body = fake_agent::encode_text(body, encoding);
    return r;
  };
  const std::string check = call("check_payment_module", json::object());
  // Builds the expected answer. `running` is the easycard_running member, which is not simply
  // whether the process exists: after a timeout or a refused connection it is false even though
  // EasyCard.exe runs.
  auto status = [](bool running, bool connected, const std::string& message, const std::string& probe) {
    return R"({"ok":{"easycard_running":)" + std::string(running ? "true" : "false") +
           R"(,"card_reader_connected":)" + (connected ? "true" : "false") + R"(,"terminal_id":"","message":")" +
           message + R"(","probe":")" + probe + "\"}}";
  };
  const std::string timeout =
      "EASYCARD_TIMEOUT: 단말 응답 시간이 초과되었습니다. 카드 리더기 전원/케이블 및 KICC 모듈 상태를 확인해주세요.";
  // The right text, but three seconds late, to show that the probe gives up sooner than a payment
  // would.
  Reply slow = page(Behaviour::answer, 200, "Kicc Card Approval Service");
  slow.delay = 3s;
  // The page's text decides, not its status code: the full phrase with status 404 counts as
  // connected, while a lower-case or shortened phrase does not. Headers with no body after them
  // count as answering but not as the expected page. A running EzMSR.exe changes the message and
  // nothing else.
  struct Case {
    std::vector<std::string> stand_ins;
    std::optional<Reply> page;  // none: nothing listens
    std::string answer;
  } cases[] = {
      {{"EzMSR.exe"}, page(Behaviour::answer, 200, "Kicc Card Approval Service"),
       status(false, false, "EzCardCA가 실행되지 않았습니다.", "absent")},
      {{"EasyCard.exe"}, page(Behaviour::answer, 200, "<h1>Kicc Card Approval Service</h1>"),
       status(true, true, "EasyCardK 정상 동작 중", "answering")},
      {{"EasyCard.exe", "EzMSR.exe"}, page(Behaviour::answer, 404, "Kicc Card Approval Service"),
       status(true, true, "EasyCardK 정상 동작 중 (EzMSR 실행 중 — 결제 요청은 진행)", "answering")},
      {{"EasyCard.exe"}, page(Behaviour::answer, 200, "Kicc Card Approval Service", "utf-16le-bom"),
       status(true, true, "EasyCardK 정상 동작 중", "answering")},
      {{"EasyCard.exe"}, page(Behaviour::answer, 500, "kicc card approval service"),
       status(true, false, "EasyCardK 응답이 예상과 다릅니다", "answering")},
      {{"EasyCard.exe"}, page(Behaviour::answer, 200, "Kicc Card Approval"),
       status(true, false, "EasyCardK 응답이 예상과 다릅니다", "answering")},
      {{"EasyCard.exe"}, page(Behaviour::stall_after_headers, 200, "Kicc Card Approval Service"),
       status(true, false, "EasyCardK 응답이 예상과 다릅니다", "answering")},
      {{"EasyCard.exe"}, page(Behaviour::silent, 200, ""), status(false, false, timeout, "timed_out")},
      // An agent that answers after 3 s: alive, but too slow for the probe.
      {{"EasyCard.exe"}, slow, status(false, false, timeout, "timed_out")},
      {{"EasyCard.exe"}, std::nullopt,
       status(false, false, "EASYCARD_NOT_RUNNING: EasyCardK가 실행되지 않았습니다. EasyCardK를 먼저 실행해주세요.",
              "refused")},
  };
  for (const auto& c : cases) {
    // A new agent for each row, so that its recorded requests belong to this row alone. A row
    // without a page gets one that refuses connections.
    fake_agent::FakeAgent agent(/*refuse=*/!c.page);
    if (c.page) agent.set_status_page(*c.page);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(invoke({check}, agent.url(), c.stand_ins), std::vector<std::string>{c.answer}) << c.answer;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    const auto targets = agent.targets();
    const bool agent_running = std::find(c.stand_ins.begin(), c.stand_ins.end(), "EasyCard.exe") != c.stand_ins.end();
    // One request for "/" is expected if EasyCard.exe runs and something listens. In the first row
    // a page is ready, but the agent's process is absent, so the answer must be given without
    // probing.
    EXPECT_EQ(targets, agent_running && c.page ? std::vector<std::string>{"/"} : std::vector<std::string>{});
  }
}

}  // namespace
