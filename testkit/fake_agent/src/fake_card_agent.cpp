// fake_card_agent: the card-approval agent's stand-in as a program, for tests
// that run outside C++ (the web interface's browser tests).
//
//   fake_card_agent [--port N] [--refuse] [--script FILE] [--serve]
//
// Prints {"listening":PORT} once it accepts connections, then one line
// {"target":"/?callback=..."} for every request it receives, and
// {"applied":N} once the Nth line of standard input has taken effect (a test
// waits for it before it makes the request the line scripts). The script (a
// file, and then one JSON object per line on standard input) says how to
// answer:
//   {"replies":[REPLY,...], "default":REPLY, "status_page":REPLY}
//   {"push":REPLY}  {"default":REPLY}  {"status_page":REPLY}  {"drop_pushed":true}
//   {"reply_delay_ms":N}  (every request's reply waits N ms more: a slow agent)
// with REPLY as fake_agent::Reply::from_json reads it. The file may also say
// {"refuse":true}, as --refuse does (an agent that runs with its port
// closed). It ends when standard input ends, or, with --serve, only when it
// is stopped (a stand-in started in the agent's place by the agent's own
// start command, whose standard input is empty).
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "fake_agent/fake_agent.h"
#include "platform/process.h"

namespace {

using nlohmann::ordered_json;

std::mutex output_mutex;

void print_line(const ordered_json& line) {
  std::lock_guard lock(output_mutex);
  std::cout << line.dump() << std::endl;
}

void apply_script(fake_agent::FakeAgent& agent, const ordered_json& script) {
  if (script.value("drop_pushed", false)) agent.drop_pushed_replies();
  if (script.contains("replies")) {
    for (const auto& reply : script["replies"]) agent.push(fake_agent::Reply::from_json(reply));
  }
  if (script.contains("push")) agent.push(fake_agent::Reply::from_json(script["push"]));
  if (script.contains("default")) agent.set_default_reply(fake_agent::Reply::from_json(script["default"]));
  if (script.contains("status_page")) agent.set_status_page(fake_agent::Reply::from_json(script["status_page"]));
  if (script.contains("reply_delay_ms")) {
    agent.set_reply_delay(std::chrono::milliseconds(script.value("reply_delay_ms", 0)));
  }
}

[[noreturn]] void usage() {
  std::cerr << "usage: fake_card_agent [--port N] [--refuse] [--script FILE] [--serve]\n";
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  platform::use_binary_standard_streams();
  unsigned long port = 0;
  bool refuse = false;
  bool serve = false;
  std::string script_path;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--refuse") {
      refuse = true;
    } else if (flag == "--serve") {
      serve = true;
    } else if (flag == "--port" && i + 1 < argc) {
      port = std::strtoul(argv[++i], nullptr, 10);
      if (port > 65535) usage();
    } else if (flag == "--script" && i + 1 < argc) {
      script_path = argv[++i];
    } else {
      usage();
    }
  }
  ordered_json script = ordered_json::object();
  if (!script_path.empty()) {
    std::ifstream in(script_path);
    script = ordered_json::parse(in, nullptr, false);
    if (!script.is_object()) {
      std::cerr << "fake_card_agent: the script is not a JSON object\n";
      return 2;
    }
  }
  fake_agent::FakeAgent agent(refuse || script.value("refuse", false), static_cast<std::uint16_t>(port));
  agent.on_request([](const std::string& target) { print_line({{"target", target}}); });
  apply_script(agent, script);
  print_line({{"listening", agent.port()}});
  std::string line;
  int applied = 0;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const auto script = ordered_json::parse(line, nullptr, false);
    if (script.is_object()) {
      apply_script(agent, script);
    } else {
      std::cerr << "fake_card_agent: ignoring a line that is not a JSON object\n";
    }
    // Counted either way, so a waiting test never hangs on a bad line.
    print_line({{"applied", ++applied}});
  }
  if (serve) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  return 0;
}
