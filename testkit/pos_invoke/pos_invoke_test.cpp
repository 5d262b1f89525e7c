// The command layer as the web interface meets it, through the command runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fake_agent/fake_agent.h"
#include "piped_process.h"
#include "pos_invoke/client.h"
#include "testkit/free_port.h"

namespace {

namespace fs = std::filesystem;

// When the runner cannot be run, pos_invoke::run returns a message in place of output; ruling that
// text out here makes such a failure show as itself and not only as a mismatch in the caller.
std::string run_pos_invoke(const std::string& input, const std::vector<std::string>& options = {}) {
  const std::string out = pos_invoke::run(input, options);
  EXPECT_FALSE(out.starts_with("pos_invoke did not run"));
  return out;
}

TEST(PosInvoke, AnswersEachCallOnItsOwnLineInInputOrder) {
  struct Case {
    const char* call;
    const char* answer;
  } cases[] = {
      {R"({"cmd":"Speak_korean","args":{}})", R"({"err":"Command Speak_korean not found"})"},
      {R"({"cmd":"speak_korean ","args":{}})", R"({"err":"Command speak_korean  not found"})"},
      {R"({"cmd":"speak_korea","args":{}})", R"({"err":"Command speak_korea not found"})"},
      {R"({"cmd":"a_name_that_is_thirty_five_bytes_x","args":{}})",
       R"({"err":"Command a_name_that_is_thirty_five_bytes_x not found"})"},
      {R"({"cmd":"speak_korean","args":{"text":null}})",
       R"({"err":"invalid args `text` for command `speak_korean`: invalid type: null, expected a string"})"},
      {R"({"cmd":"speak_korean","args":{}})",
       R"({"err":"invalid args `text` for command `speak_korean`: command speak_korean missing required key text"})"},
      {R"({"cmd":"speak_korean","args":["주문"]})",
       R"({"err":"invalid args `text` for command `speak_korean`: command speak_korean missing required key text"})"},
      {R"({"cmd":"speak_korean","args":{"text":"  ","lang":5}})",
       R"({"err":"invalid args `lang` for command `speak_korean`: invalid type: integer `5`, expected a string"})"},
      {R"({"cmd":"speak_korean","bytes":"AQID"})",
       R"({"err":"invalid args `text` for command `speak_korean`: command speak_korean expected a value for key text but the IPC call used a bytes payload"})"},
      {R"({"cmd":"speak_korean","args":{"text":"  ","lang":null,"fallbackText":null,"extra":[1]}})", R"({"ok":null})"},
      {R"([{"cmd":"nope"},{"cmd":"speak_korean","args":{"text":""}}])",
       "{\"err\":\"Command nope not found\"}\n{\"ok\":null}"},
      {"not json", R"({"err":"pos_invoke: the line is not JSON"})"},
  };
  // All cases go through one runner as a single input, so the one comparison checks the order of
  // the answers and also that a refused call does not stop the later ones. The array case is one
  // input line holding two calls, so its answer is two lines: the first line feed is written in
  // the case, the last is added by this loop.
  std::string input, expected;
  for (const auto& c : cases) {
    input += std::string(c.call) + "\n";
    expected += std::string(c.answer) + "\n";
  }
  EXPECT_EQ(run_pos_invoke(input), expected);
}

// Commands whose bodies copy or write their argument: nested tens of
// thousands deep, it is refused where the call enters, and the runner lives
// on to answer the next call.
TEST(PosInvoke, RefusesArgumentsNestedBeyondTheLimit) {
  // One copy is 180,000 bytes, so a line with three of them is about 540,000 bytes, far below the
  // 4 MiB read from a line. The call is therefore parsed whole and refused for its depth, not its
  // length.
  const std::string deep = std::string(90000, '[') + std::string(90000, ']');
  const char* commands[] = {"append_print_trace", "terminal_wal_write", "terminal_incident_put"};
  std::string input, expected;
  for (const char* command : commands) {
    // Each command gets the same three deep keys, and the expected refusal names `entry`, which
    // comes first both in this text and in the sorted order nlohmann::json keeps.
    input += std::string(R"({"cmd":")") + command + R"(","args":{"entry":)" + deep + R"(,"payload":)" + deep +
             R"(,"record":)" + deep + "}}\n";
    expected += std::string(R"({"err":"invalid args `entry` for command `)") + command +
                "`: recursion limit exceeded\"}\n";
  }
  // Without --tagged the id is not looked at, so a deep one leaves the answer unchanged. This last
  // call also shows that the runner is still alive after the three refusals.
  input += R"({"id":)" + deep + R"(,"cmd":"nope"})" + "\n";
  expected += R"({"err":"Command nope not found"})" "\n";
  EXPECT_EQ(run_pos_invoke(input), expected);
  // In the tagged form the id would be copied into the answer, so run_tagged leaves out one nested
  // too deep and prints null. Here the arguments are themselves the deep array, not an object with
  // deep members, and the refusal names `args`.
  const std::string tagged = run_pos_invoke(R"({"id":)" + deep + R"(,"cmd":"append_print_trace","args":)" + deep + "}\n",
                                            {"--tagged"});
  EXPECT_EQ(tagged, R"({"id":null,"err":"invalid args `args` for command `append_print_trace`: recursion limit exceeded"})" "\n");
}

// The browser tests' bridge: answers carry their call's id and come out as
// the calls end, so a payment still waiting at the terminal holds back
// nothing sent after it.
TEST(PosInvoke, TaggedCallsAreAnsweredAsTheyEnd) {
  fake_agent::FakeAgent agent;
  auto slow = fake_agent::Reply::approve({{"SUC", "00"}, {"RS04", "0000"}, {"RS09", "12345678"}});
  // The 400 ms delay keeps the payment open while the other three lines are answered, which is why
  // its answer is expected last although its call is sent first.
  slow.delay = std::chrono::milliseconds(400);
  agent.push(slow);
  const std::string input =
      R"({"id":1,"cmd":"request_payment","args":{"request":{"amount":1000,"installment":0,"payment_method":"credit"}}})"
      "\n"
      R"({"id":"b","cmd":"remote_support_enabled"})"
      "\n"
      "not json\n"
      R"({"id":[3],"cmd":"nope"})"
      "\n";
  std::istringstream out(run_pos_invoke(input, {"--tagged", "--agent-url", agent.url()}));
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(nlohmann::json::parse(line));
  // Stops the test here on a wrong count, because the code below takes the first three lines and
  // then lines[3] without checking.
  ASSERT_EQ(lines.size(), 4u);
  // A line that is no call is answered where it is read, the calls where
  // they run: those three answers come in either order.
  std::vector<nlohmann::json> quick(lines.begin(), lines.begin() + 3);
  // Both lists are sorted by the same ordering of JSON values, so the comparison checks which
  // answers came and not when.
  std::sort(quick.begin(), quick.end());
  // Ids come back as the JSON value that was sent, be it a text or an array; the line that is not
  // JSON has no id to read and is answered with null.
  std::vector<nlohmann::json> expected = {nlohmann::json::parse(R"({"id":"b","ok":false})"),
                                          nlohmann::json::parse(R"({"id":null,"err":"pos_invoke: the line is not JSON"})"),
                                          nlohmann::json::parse(R"({"id":[3],"err":"Command nope not found"})")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(quick, expected);
  EXPECT_EQ(lines[3]["id"], 1);
  // This is the RS09 value of the scripted approval, so the answer is shown to come from the fake
  // agent's reply.
  EXPECT_EQ(lines[3]["ok"]["approval_no"], "12345678");
}

TEST(PosInvoke, SpeaksThroughTheConfiguredProgram) {
  const fs::path out = fs::temp_directory_path() / ("pos_invoke_speech_" + std::to_string(getpid()));
  // A file left by an earlier process with the same id would satisfy the wait below with old text.
  fs::remove(out);
  // The runner inherits this process's environment, so the variables must be set before it is
  // started.
  setenv("MIRELUND_SPEECH_PROGRAM", MIRELUND_BIN_DIR "/speech_recorder", 1);
  setenv("RECORDER_OUT", out.string().c_str(), 1);
  setenv("RECORDER_VOICES", "ko", 1);
  EXPECT_EQ(run_pos_invoke(R"({"cmd":"speak_korean","args":{"text":"3번 주문 나왔습니다"}})" "\n"), "{\"ok\":null}\n");
  std::string line;
  // The recorder's line may not be in the file yet when the runner has returned, so it is looked
  // for up to 500 times, 10 ms apart, or about five seconds. The file is opened anew each time, as
  // it may not exist at first.
  for (int i = 0; i < 500 && line.empty(); ++i) {
    std::ifstream in(out);
    std::getline(in, line);
    if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Tidying up comes before the assertion, since a failed ASSERT returns from the test at once.
  unsetenv("MIRELUND_SPEECH_PROGRAM");
  fs::remove(out);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(nlohmann::json::parse(line)["args"], nlohmann::json::parse(R"(["-v","ko","--","3번 주문 나왔습니다"])"));
}

TEST(PosInvoke, RunsTheLanBusRelayUntilTheEndOfInput) {
  namespace websocket = boost::beast::websocket;
  const std::uint16_t port = testkit::free_port();
  testkit::PipedProcess runner(MIRELUND_BIN_DIR "/pos_invoke", {"--lan-port", std::to_string(port)});
  // Waiting for this line also orders the steps: the device connects only after the runner has
  // said that it is listening. The text ends in a line feed because read_line keeps it.
  ASSERT_EQ(runner.read_line(), "[gateway] LAN bus listening on 0.0.0.0:" + std::to_string(port) + "\n");

  boost::asio::io_context io;
  websocket::stream<boost::asio::ip::tcp::socket> device(io);
  device.next_layer().connect({boost::asio::ip::address_v4::loopback(), port});
  device.handshake("127.0.0.1", "/ws");
  device.text(true);
  device.write(boost::asio::buffer(std::string("staff_call")));
  boost::beast::flat_buffer buffer;
  // The relay is expected to send the message back to the device it came from, so one connection
  // is enough. This read blocks until a message arrives.
  device.read(buffer);
  EXPECT_EQ(boost::beast::buffers_to_string(buffer.data()), "staff_call");

  // Commands on standard input are still answered while a device is connected to the relay.
  runner.write_line(R"({"cmd":"nope"})");
  EXPECT_EQ(runner.read_line(), "{\"err\":\"Command nope not found\"}\n");
  // The runner leaves its reading loop only when its input ends, so without this the wait on the
  // next line would not return.
  runner.close_input();
  EXPECT_EQ(runner.wait_for_exit(), 0);
  boost::beast::error_code closed;
  // The form with an error code is used because failure is the expected result: once the runner
  // has exited, its end of the connection is gone, and the other form would throw.
  device.read(buffer, closed);
  EXPECT_TRUE(closed);
}

}  // namespace
