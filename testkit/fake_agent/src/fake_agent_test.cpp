// The agent's stand-in as a program, the way the browser tests drive it:
// scripted on standard input, reporting each request on standard output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "fake_agent/fake_agent.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;

std::string get(std::uint16_t port, const std::string& target) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), port});
  asio::write(socket, asio::buffer("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::string reply;
  boost::system::error_code ec;
  asio::read(socket, asio::dynamic_buffer(reply), ec);
  return reply;
}

// The complete lines written so far (a line still being written is left out).
std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (in.eof()) break;
    lines.push_back(line);
  }
  return lines;
}

TEST(FakeCardAgentProgram, AnswersFromItsScriptAndReportsEachTarget) {
  const fs::path dir = fs::temp_directory_path() / ("fake-card-agent-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path script = dir / "script.json", control = dir / "control", out = dir / "out.jsonl";
  std::ofstream(script) << R"({"replies":[{"fields":{"SUC":"00","MSG":"승인"}}],"default":{"status":404,"body":"none"}})";
  ASSERT_EQ(mkfifo(control.c_str(), 0600), 0);

  std::thread agent([&] {
    platform::run_and_capture({"/bin/sh",
                               {"-c", "exec \"$0\" --script \"$1\" < \"$2\" > \"$3\"", MIRELUND_BIN_DIR "/fake_card_agent",
                                script.string(), control.string(), out.string()},
                               {}},
                              std::chrono::seconds(30))
        .ok();
  });
  std::ofstream feed(control);  // opens once the program reads its standard input
  std::uint16_t port = 0;
  for (int i = 0; i < 500 && port == 0; ++i) {
    auto lines = lines_of(out);
    if (!lines.empty()) port = nlohmann::json::parse(lines[0])["listening"].get<std::uint16_t>();
    if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(port, 0);

  const std::string first = get(port, "/?callback=kiosk_cb&REQ=LA^");
  EXPECT_TRUE(first.starts_with("HTTP/1.1 200 OK\r\n")) << first;
  EXPECT_TRUE(first.ends_with("\r\n\r\n" + fake_agent::encode_text("kiosk_cb({'SUC':'00','MSG':'승인'})", "euc-kr")));
  EXPECT_TRUE(get(port, "/?callback=cb&REQ=x").starts_with("HTTP/1.1 404 "));

  feed << R"j({"push":{"status":200,"body":"cb({})","encoding":"utf-8-bom"}})j" << std::endl;
  feed << R"({"status_page":{"body":"Kicc Card Approval Service","encoding":"utf-16le-bom"}})" << std::endl;
  // Each line is acknowledged once it took effect, so the next request sees it.
  bool acknowledged = false;
  for (int i = 0; i < 500 && !acknowledged; ++i) {
    const auto lines = lines_of(out);
    acknowledged = std::find(lines.begin(), lines.end(), R"({"applied":2})") != lines.end();
    if (!acknowledged) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(acknowledged);
  EXPECT_TRUE(get(port, "/?callback=cb&REQ=y").ends_with("\xEF\xBB\xBF" "cb({})"));
  EXPECT_TRUE(get(port, "/").ends_with(fake_agent::encode_text("Kicc Card Approval Service", "utf-16le-bom")));
  feed.close();
  agent.join();

  const auto lines = lines_of(out);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[1], R"({"target":"/?callback=kiosk_cb&REQ=LA^"})");
  EXPECT_EQ(lines[2], R"({"target":"/?callback=cb&REQ=x"})");
  EXPECT_EQ(lines.back(), R"({"target":"/"})");
  fs::remove_all(dir);
}

}  // namespace
