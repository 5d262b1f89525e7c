// The agent's stand-in as a program, the way the browser tests drive it:
// scripted on standard input, reporting each request on standard output.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "fake_agent/fake_agent.h"
#include "piped_process.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;

// Sends one request on a fresh connection and returns head and body together. It reads until the
// server closes, so it suits only replies that end the connection.
std::string get(std::uint16_t port, const std::string& target) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), port});
  asio::write(socket, asio::buffer("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::string reply;
  boost::system::error_code ec;
  // The end of the stream arrives as an error, so it is taken into ec; the overload without it
  // would throw after a complete reply.
  asio::read(socket, asio::dynamic_buffer(reply), ec);
  return reply;
}

// Drives the program through its pipes and over HTTP in turn. Reports wait in the output pipe
// until they are read, so the order of the read_line calls must match the order of the requests
// and commands.
TEST(FakeCardAgentProgram, AnswersFromItsScriptAndReportsEachTarget) {
  // The process id keeps test runs at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("fake-card-agent-" + std::to_string(platform::current_process_id()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path script = dir / "script.json";
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before the program starts.
  std::ofstream(script) << R"({"replies":[{"fields":{"SUC":"00","MSG":"승인"}}],"default":{"status":404,"body":"none"}})";

  testkit::PipedProcess agent(MIRELUND_BIN_DIR "/fake_card_agent", {"--script", script.string()});
  ASSERT_TRUE(agent.started());
  // Parsing without exceptions turns bad output into a discarded value, which then fails the next
  // assertion with a readable message.
  const auto listening = nlohmann::json::parse(agent.read_line(), nullptr, false);
  ASSERT_TRUE(listening.contains("listening")) << listening;
  const auto port = listening["listening"].get<std::uint16_t>();
  ASSERT_NE(port, 0);

  const std::string first = get(port, "/?callback=kiosk_cb&REQ=LA^");
  EXPECT_TRUE(first.starts_with("HTTP/1.1 200 OK\r\n")) << first;
  EXPECT_TRUE(first.ends_with("\r\n\r\n" + fake_agent::encode_text("kiosk_cb({'SUC':'00','MSG':'승인'})", "euc-kr")));
  // The script holds one reply, already used by the first request, so this one gets the default.
  EXPECT_TRUE(get(port, "/?callback=cb&REQ=x").starts_with("HTTP/1.1 404 "));
  EXPECT_EQ(agent.read_line(), "{\"target\":\"/?callback=kiosk_cb&REQ=LA^\"}\n");
  EXPECT_EQ(agent.read_line(), "{\"target\":\"/?callback=cb&REQ=x\"}\n");

  // The delimiter j is needed because the text contains a parenthesis followed by a quote, which
  // would end a plain raw string.
  agent.write_line(R"j({"push":{"status":200,"body":"cb({})","encoding":"utf-8-bom"}})j");
  agent.write_line(R"({"status_page":{"body":"Kicc Card Approval Service","encoding":"utf-16le-bom"}})");
  // Each line is acknowledged once it took effect, so the next request sees it.
  EXPECT_EQ(agent.read_line(), "{\"applied\":1}\n");
  ASSERT_EQ(agent.read_line(), "{\"applied\":2}\n");
  // The literal is split because the "c" would otherwise be read as another digit of the hex
  // escape.
  EXPECT_TRUE(get(port, "/?callback=cb&REQ=y").ends_with("\xEF\xBB\xBF" "cb({})"));
  EXPECT_TRUE(get(port, "/").ends_with(fake_agent::encode_text("Kicc Card Approval Service", "utf-16le-bom")));

  // It ends when its standard input ends.
  agent.close_input();
  // Reading to the end also proves that nothing but these two reports was left.
  EXPECT_EQ(agent.read_all(), "{\"target\":\"/?callback=cb&REQ=y\"}\n{\"target\":\"/\"}\n");
  EXPECT_EQ(agent.wait_for_exit(), 0);
  fs::remove_all(dir);
}

}  // namespace
