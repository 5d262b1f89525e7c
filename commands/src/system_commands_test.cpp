// The small system commands as the web interface meets them, through the
// command runner.
#include <gtest/gtest.h>

#include <regex>

#include "piped_process.h"

namespace {

// Writes the input, closes it and then reads the answers to the end. The order matters: a program
// that takes commands until its input ends would keep running, and read_all could wait forever.
// The program and args parameters let a test put another program in front of the runner, as the
// network namespace test does with unshare.
std::string run_pos_invoke(const std::string& input, const std::string& program = MIRELUND_BIN_DIR "/pos_invoke",
                           const std::vector<std::string>& args = {}) {
  testkit::PipedProcess runner(program, args);
  runner.write_line(input);
  runner.close_input();
  return runner.read_all();
}

// The well-formed calls show that both commands refuse whatever their arguments hold, while the
// bad ones show that arguments are decoded before the refusal. Decoding stops at the first bad
// argument: with action "STOP" and sessionId 5 both are wrong, yet the answer names only action.
TEST(SystemCommands, RefuseWellFormedCallsAndReportTheFirstBadArgument) {
  struct Case {
    // One line of JSON as the runner receives it; the newline is added when the batch is built.
    const char* call;
    // The full answer line, compared byte for byte, so key order, spacing and escaped quotes
    // count.
    const char* answer;
  } cases[] = {
      {R"({"cmd":"remote_support_enabled"})", R"({"ok":false})"},
      {R"({"cmd":"remote_support_enabled","args":{"anything":1}})", R"({"ok":false})"},
      {R"({"cmd":"remote_support_request","args":{"action":"stop"}})",
       R"({"err":"Remote support is disabled in this build/configuration"})"},
      {R"({"cmd":"remote_support_request","args":{"action":{"approve":null},"sessionId":"s-1"}})",
       R"({"err":"Remote support is disabled in this build/configuration"})"},
      {R"({"cmd":"remote_support_request","args":{"action":"heartbeat","sessionId":null}})",
       R"({"err":"Remote support is disabled in this build/configuration"})"},
      {R"({"cmd":"remote_support_request","args":{"action":"STOP","sessionId":5}})",
       R"({"err":"invalid args `action` for command `remote_support_request`: unknown variant `STOP`, expected one of `status`, `approve`, `reject`, `stop`, `heartbeat`"})"},
      {R"({"cmd":"remote_support_request","args":{"sessionId":"s-1"}})",
       R"({"err":"invalid args `action` for command `remote_support_request`: command remote_support_request missing required key action"})"},
      {R"({"cmd":"remote_support_request","args":{"action":"status","sessionId":5}})",
       R"({"err":"invalid args `sessionId` for command `remote_support_request`: invalid type: integer `5`, expected a string"})"},
      {R"({"cmd":"dt_pos_exchange","args":{"host":"10.0.0.9","port":65535,"encoding":"euc-kr","frames":[],"response":true}})",
       R"({"err":"DT dev transport unavailable"})"},
      {R"({"cmd":"dt_pos_exchange","args":{"host":"","port":0,"encoding":"","frames":["a","b"],"response":false}})",
       R"({"err":"DT dev transport unavailable"})"},
      {R"({"cmd":"dt_pos_exchange","args":{"port":1}})",
       R"({"err":"invalid args `host` for command `dt_pos_exchange`: command dt_pos_exchange missing required key host"})"},
      {R"({"cmd":"dt_pos_exchange","args":{"host":"h","port":65536,"response":"x"}})",
       R"({"err":"invalid args `port` for command `dt_pos_exchange`: invalid value: integer `65536`, expected u16"})"},
      {R"({"cmd":"dt_pos_exchange","args":{"host":"h","port":-1}})",
       R"({"err":"invalid args `port` for command `dt_pos_exchange`: invalid value: integer `-1`, expected u16"})"},
      {R"({"cmd":"dt_pos_exchange","args":{"host":"h","port":"8080"}})",
       R"({"err":"invalid args `port` for command `dt_pos_exchange`: invalid type: string \"8080\", expected u16"})"},
      {R"({"cmd":"dt_pos_exchange","args":{"host":"h","port":1,"encoding":"e","frames":["a",1]}})",
       R"({"err":"invalid args `frames` for command `dt_pos_exchange`: invalid type: integer `1`, expected a string"})"},
      {R"({"cmd":"dt_pos_exchange","args":{"host":"h","port":1,"encoding":"e","frames":[]}})",
       R"({"err":"invalid args `response` for command `dt_pos_exchange`: command dt_pos_exchange missing required key response"})"},
  };
  // The calls go to one runner process as a single batch. The comparison therefore also requires
  // one answer line per call, in call order, and that a refused call does not stop the ones after
  // it.
  std::string input, expected;
  for (const auto& c : cases) {
    input += std::string(c.call) + "\n";
    expected += std::string(c.answer) + "\n";
  }
  EXPECT_EQ(run_pos_invoke(input), expected);
}

TEST(SystemCommands, LocalAddressIsDottedDecimalOrTheLookupsError) {
  const std::string line = run_pos_invoke(R"({"cmd":"get_local_lan_ip"})");
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\{"ok":"(\d{1,3}\.){3}\d{1,3}"\}\n)")) ||
              line.starts_with(R"({"err":"local_ip detect failed: )"))
      << line;
}

TEST(SystemCommands, WithoutADefaultRouteThereIsNoLocalAddress) {
  // A network namespace of its own has nothing but a loopback interface.
  testkit::PipedProcess probe("unshare", {"-n", "true"});
  // A harmless command is tried in a new namespace first, so that a machine which forbids them
  // skips the test instead of failing it.
  if (probe.wait_for_exit() != 0) GTEST_SKIP() << "this machine does not allow network namespaces (unshare -n)";
  // Here unshare is the started program and the runner is its argument; the input and output pass
  // through to the runner.
  EXPECT_EQ(run_pos_invoke(R"({"cmd":"get_local_lan_ip"})", "unshare", {"-n", MIRELUND_BIN_DIR "/pos_invoke"}),
            R"({"err":"local_ip detect failed: The Local IP Address wasn't available in the network interfaces list/table"})"
            "\n");
}

}  // namespace
