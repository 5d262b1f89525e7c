// pos_invoke: runs native commands from JSON lines on standard input, through
// the same assembly and dispatcher as the desktop program. A test tool.
//
//   {"cmd": NAME, "args": VALUE}        one call with a JSON payload
//   {"cmd": NAME, "bytes": BASE64}      one call with a raw-bytes payload
//   [ {...}, {...} ]                    calls dispatched at once
//
// Each call prints one line, {"ok": VALUE} or {"err": TEXT}, in input order.
#include <cstdlib>
#include <future>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_core/assembly.h"
#include "commands/command_table.h"
#include "platform/clock.h"

namespace {

using nlohmann::json;

std::optional<std::vector<std::uint8_t>> decode_base64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const auto at = alphabet.find(c);
    if (at == std::string::npos) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

std::string error_line(const std::string& text) { return json{{"err", text}}.dump(); }

// Starts one call and returns the future of its printed line.
std::future<std::string> start_call(commands::Application& app, const json& request) {
  auto line = std::make_shared<std::promise<std::string>>();
  auto future = line->get_future();
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    line->set_value(error_line("pos_invoke: each call is an object with a \"cmd\" text"));
    return future;
  }
  std::optional<std::vector<std::uint8_t>> bytes;
  if (request.contains("bytes")) {
    if (request["bytes"].is_string()) bytes = decode_base64(request["bytes"].get<std::string>());
    if (!bytes) {
      line->set_value(error_line("pos_invoke: \"bytes\" is not base64"));
      return future;
    }
  }
  commands::Payload payload = bytes ? commands::Payload(std::move(*bytes))
                                    : commands::Payload(request.value("args", json::object()));
  commands::Call call{request["cmd"].get<std::string>(), std::move(payload), &app, commands::Window{"main"},
                      commands::Reply([line](commands::Answer answer) {
                        if (answer.ok()) {
                          line->set_value("{\"ok\":" + answer.text() + "}");
                        } else {
                          line->set_value(error_line(answer.text()));
                        }
                      })};
  commands::dispatch_call(std::move(call));
  return future;
}

[[noreturn]] void usage() {
  std::cerr << "usage: pos_invoke [--serial-dir DIR] [--agent-url URL] [--lan-port N] [--now RFC3339]\n";
  std::exit(2);
}

app_core::Options parse_options(int argc, char** argv) {
  app_core::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) usage();
    const std::string value = argv[++i];
    if (flag == "--serial-dir") {
      options.serial_dir = value;
    } else if (flag == "--agent-url") {
      options.agent_url = value;
    } else if (flag == "--lan-port") {
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (*end || port < 0 || port > 65535) usage();
      options.lan_port = static_cast<std::uint16_t>(port);
    } else if (flag == "--now") {
      options.now = platform::parse_rfc3339(value);
      if (!options.now) usage();
    } else {
      usage();
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const app_core::Options options = parse_options(argc, argv);
  auto app = app_core::assemble_application(options);
  app_core::run_native_setup(*app, options);

  std::string text;
  while (std::getline(std::cin, text)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    const json request = json::parse(text, nullptr, /*allow_exceptions=*/false);
    std::vector<std::future<std::string>> lines;
    if (request.is_discarded()) {
      std::promise<std::string> bad;
      bad.set_value(error_line("pos_invoke: the line is not JSON"));
      lines.push_back(bad.get_future());
    } else if (request.is_array()) {
      for (const auto& element : request) lines.push_back(start_call(*app, element));
    } else {
      lines.push_back(start_call(*app, request));
    }
    // One write per line: the LAN bus relay logs to the same stream.
    for (auto& line : lines) std::cout << line.get() + "\n" << std::flush;
  }
  app->runtime().wait_idle();
  return 0;
}
