/*
 * Drives the dispatcher from end to end: the fixture registers small commands in each mode, invoke
 * sends one call through dispatch_call and waits for its reply, and outcome flattens the answer
 * into one string to compare. The expected texts are exact because callers receive them word for
 * word. Tally counts the bodies that got past their arguments, which shows that a refused call did
 * no work.
 */
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <future>

#include "commands/application.h"

namespace {

using commands::Answer;
using commands::CallArgs;
using commands::Json;

// Serves twice: the fixture's member counts body runs, and the type is the managed state that
// check_printer asks for.
struct Tally {
  int body_runs = 0;
};

// Works alike for synchronous and spawned commands, since get() blocks until the reply arrives
// from whichever thread. A command that never replied would hang the test, and a second reply
// would make set_value throw.
Answer invoke(commands::Application& app, std::string name, commands::Payload payload) {
  std::promise<Answer> answered;
  auto future = answered.get_future();
  commands::Call call{std::move(name), std::move(payload), &app, commands::Window{"main"},
                      commands::Reply([&answered](Answer a) { answered.set_value(std::move(a)); })};
  commands::dispatch_call(std::move(call));
  return future.get();
}

// Success and failure carry different prefixes, so a right text with the wrong status still fails
// the comparison.
std::string outcome(const Answer& a) { return (a.ok() ? "ok " : "err ") + a.text(); }

class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& t = app.commands();
    t.add_sync("probe_printer", [this](CallArgs& args) {
      auto port = args.required<std::string>("port");
      // Read after port, so when both are wrong the error names port.
      auto baud = args.required<std::uint32_t>("baudRate");
      // Counted only once both arguments have been read.
      ++tally.body_runs;
      return Answer::success_json_text(Json(port + "@" + std::to_string(baud)).dump());
    });
    t.add_sync("open_cash_drawer", [](CallArgs& args) {
      // An absent key and an explicit null both give no value, hence "none"; 256 does not fit the
      // type and is an error.
      auto pin = args.optional<std::uint8_t>("kickPin");
      return Answer::success(Json(pin ? std::to_string(*pin) : "none"));
    });
    t.add_sync("list_serial_ports", [](CallArgs&) { return Answer::success(Json::array({"COM3"})); });
    t.add_sync("check_printer", [](CallArgs& args) {
      args.state<Tally>();
      return Answer::null();
    });
    // Throws something other than ArgumentError, to reach the panic wording for synchronous
    // commands.
    t.add_sync("init_printer", [](CallArgs&) -> Answer { throw std::runtime_error("poisoned"); });
    t.add_spawned("request_payment", [this](CallArgs& args) -> commands::asio::awaitable<Answer> {
      auto amount = args.required<std::uint32_t>("amount");
      ++tally.body_runs;
      co_return Answer::success(Json(amount));
    });
    t.add_spawned_blocking("collect_system_info", [](CallArgs&) -> Answer {
      throw std::runtime_error("system time before Unix epoch");
    });
    // Blocking work that owns what it works on, moved in from the task.
    t.add_spawned("npay_journal_original", [](CallArgs& args) -> commands::asio::awaitable<Answer> {
      // The unique_ptr makes this lambda move-only, so the test compiles only while run_blocking
      // moves its work and never copies it.
      auto work = [order = args.required<std::string>("orderId"), owned = std::make_unique<std::string>("payment")] {
        return order + "/" + *owned;
      };
      std::string joined = co_await args.app().runtime().run_blocking(std::move(work));
      co_return Answer::success(Json(joined));
    });
    t.add_spawned_blocking("terminal_incident_list", [](CallArgs& args) {
      return Answer::success(Json(args.required<std::string>("storeId")));
    });
  }

  commands::Application app;
  Tally tally;
};

TEST_F(Dispatcher, MatchesNamesExactlyAndDeclinesTheRest) {
  // Wrong case, a trailing blank, a missing last letter, the empty name and a length at which
  // nothing is registered.
  for (const char* name : {"Probe_printer", "probe_printer ", "probe_printe", "", "x"}) {
    EXPECT_EQ(outcome(invoke(app, name, Json::object())), std::string("err Command ") + name + " not found");
  }
  EXPECT_EQ(outcome(invoke(app, "list_serial_ports", Json::object())), R"(ok ["COM3"])");
}

TEST_F(Dispatcher, ReportsTheFirstFailingArgumentInTableOrder) {
  // Numbers show the two kinds of error: 9600.0 is a floating-point value and so an invalid type
  // for u32, while -1 is an integer out of range and so an invalid value. The array payloads have
  // no keys, which leaves port missing but kickPin merely absent.
  struct Case {
    const char* payload;
    const char* answer;
  } cases[] = {
      {R"({"port":"COM3"})",
       "err invalid args `baudRate` for command `probe_printer`: command probe_printer missing required key baudRate"},
      {R"({})", "err invalid args `port` for command `probe_printer`: command probe_printer missing required key port"},
      {R"({"port":1,"baudRate":"x"})",
       "err invalid args `port` for command `probe_printer`: invalid type: integer `1`, expected a string"},
      {R"({"port":"COM3","baudRate":"9600"})",
       "err invalid args `baudRate` for command `probe_printer`: invalid type: string \"9600\", expected u32"},
      {R"({"port":"COM3","baudRate":9600.0})",
       "err invalid args `baudRate` for command `probe_printer`: invalid type: floating point `9600.0`, expected u32"},
      {R"({"port":"COM3","baudRate":-1})",
       "err invalid args `baudRate` for command `probe_printer`: invalid value: integer `-1`, expected u32"},
      {R"({"port":"COM3","baudRate":null})",
       "err invalid args `baudRate` for command `probe_printer`: invalid type: null, expected u32"},
      {R"(["COM3", 9600])",
       "err invalid args `port` for command `probe_printer`: command probe_printer missing required key port"},
      {R"({"port":"COM3","baudRate":9600,"extra":{"x":[1]}})", R"(ok "COM3@9600")"},
      {R"({"kickPin":256})",
       "err invalid args `kickPin` for command `open_cash_drawer`: invalid value: integer `256`, expected u8"},
      {R"({"kickPin":null})", R"(ok "none")"},
      {R"({"kickPin":1})", R"(ok "1")"},
      {R"([1,2])", R"(ok "none")"},
      {R"("anything")", R"(ok ["COM3"])"},
  };
  // Runs parallel to cases: the entry at index i is the command that receives payload i, so a case
  // added above needs its name at the same position here.
  const char* names[] = {"probe_printer", "probe_printer", "probe_printer", "probe_printer", "probe_printer",
                         "probe_printer", "probe_printer", "probe_printer", "probe_printer", "open_cash_drawer",
                         "open_cash_drawer", "open_cash_drawer", "open_cash_drawer", "list_serial_ports"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(outcome(invoke(app, names[i], Json::parse(cases[i].payload))), cases[i].answer) << cases[i].payload;
  }
  // Of the nine probe_printer calls only the one with the unknown key "extra" reaches the body;
  // unknown keys are ignored.
  EXPECT_EQ(tally.body_runs, 1);
}

TEST_F(Dispatcher, BytesPayloadFailsEveryKeyedArgumentButNotArgumentFreeCommands) {
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  // kickPin is optional, yet it fails: a bytes payload is rejected before absence is considered.
  EXPECT_EQ(outcome(invoke(app, "open_cash_drawer", bytes)),
            "err invalid args `kickPin` for command `open_cash_drawer`: command open_cash_drawer expected a value "
            "for key kickPin but the IPC call used a bytes payload");
  EXPECT_EQ(outcome(invoke(app, "list_serial_ports", bytes)), R"(ok ["COM3"])");
}

// "[[...[1]...]]" with `levels` arrays.
std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }

TEST_F(Dispatcher, ArgumentsNestedBeyondTheLimitAreRefusedBeforeAnythingRuns) {
  // Far past the limit, so that a check spending stack on each level would be put under strain.
  const std::string deep = nested_arrays(90000);
  struct Case {
    std::string name;
    std::string payload;
    std::string answer;
  } cases[] = {
      {"probe_printer", R"({"port":"COM3","baudRate":9600,"extra":)" + nested_arrays(128) + "}", R"(ok "COM3@9600")"},
      {"probe_printer", R"({"port":"COM3","baudRate":9600,"extra":)" + nested_arrays(129) + "}",
       "err invalid args `extra` for command `probe_printer`: recursion limit exceeded"},
      // The first key in key order whose value is too deep; the arguments are not read.
      {"request_payment", R"({"amount":"x","b":)" + deep + R"(,"a":{"k":)" + deep + "}}",
       "err invalid args `a` for command `request_payment`: recursion limit exceeded"},
      {"list_serial_ports", deep, "err invalid args `args` for command `list_serial_ports`: recursion limit exceeded"},
      {"no_such_command", R"({"x":)" + deep + "}", "err invalid args `x` for command `no_such_command`: recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(invoke(app, c.name, Json::parse(c.payload))), c.answer) << c.name;
  }
  // The 128-level call is the single one to run; request_payment would have raised the count too.
  EXPECT_EQ(tally.body_runs, 1);
}

TEST_F(Dispatcher, SpawnedCommandsReadTheirArgumentsInTheirTask) {
  // The error is thrown inside the coroutine and still comes back as the plain argument text,
  // without "task ... panicked".
  EXPECT_EQ(outcome(invoke(app, "request_payment", Json::parse(R"({"amount":"1000"})"))),
            "err invalid args `amount` for command `request_payment`: invalid type: string \"1000\", expected u32");
  // Reading the plain int is in order here: the body runs before the reply, and waiting on the
  // future orders the two threads.
  EXPECT_EQ(tally.body_runs, 0);
  EXPECT_EQ(outcome(invoke(app, "request_payment", Json::parse(R"({"amount":1000})"))), "ok 1000");
  EXPECT_EQ(outcome(invoke(app, "terminal_incident_list", Json::parse(R"({"storeId":"s1"})"))), R"(ok "s1")");
  // The same for blocking work, where the argument error is caught on the blocking pool and
  // returned as an answer.
  EXPECT_EQ(outcome(invoke(app, "terminal_incident_list", Json::object())),
            "err invalid args `storeId` for command `terminal_incident_list`: command terminal_incident_list missing "
            "required key storeId");
}

TEST_F(Dispatcher, BlockingWorkKeepsWhatItCapturedUntilItRan) {
  const std::string order = "an order id long enough to live on the heap";
  // The work owns both the string and the unique_ptr, so captures destroyed too early would spoil
  // this text or crash. The inner quotes come from the answer being JSON.
  EXPECT_EQ(outcome(invoke(app, "npay_journal_original", Json{{"orderId", order}})), "ok \"" + order + "/payment\"");
}

TEST_F(Dispatcher, ABodyThatThrowsIsStillAnswered) {
  // A synchronous body is named by its command, blocking work by its task number.
  EXPECT_EQ(outcome(invoke(app, "init_printer", Json::object())),
            "err command init_printer panicked with message \"poisoned\"");
  auto blocking = invoke(app, "collect_system_info", Json::object());
  EXPECT_FALSE(blocking.ok());
  // The number depends on how many ids the runtime has handed out, so only the text around it is
  // compared.
  EXPECT_TRUE(blocking.text().starts_with("task ")) << blocking.text();
  EXPECT_TRUE(blocking.text().ends_with(" panicked with message \"system time before Unix epoch\"")) << blocking.text();
}

TEST_F(Dispatcher, UnmanagedStateIsTheShellsOwnText) {
  auto a = invoke(app, "check_printer", Json::object());
  EXPECT_TRUE(a.text().starts_with("state not managed for field `state` on command `check_printer`")) << a.text();
  // State is looked up at each call, so placing it after the command was registered, and after a
  // failed call, is enough.
  app.states().manage<Tally>();
  EXPECT_EQ(outcome(invoke(app, "check_printer", Json::object())), "ok null");
}

TEST(CommandTable, RefusesADuplicateName) {
  commands::CommandTable t;
  t.add_sync("speak_korean", [](CallArgs&) { return Answer::null(); });
  // The name alone decides: the same name is refused even with an equivalent adapter.
  EXPECT_THROW(t.add_sync("speak_korean", [](CallArgs&) { return Answer::null(); }), std::logic_error);
}

}  // namespace
