// pos_invoke: runs native commands from JSON lines on standard input, through
// the same assembly and dispatcher as the desktop program. A test tool.
//
//   {"cmd": NAME, "args": VALUE}        one call with a JSON payload
//   {"cmd": NAME, "bytes": BASE64}      one call with a raw-bytes payload
//   [ {...}, {...} ]                    calls dispatched at once
//
// Each call prints one line, {"ok": VALUE} or {"err": TEXT}, in input order.
//
// With --tagged, every call carries an "id" (any JSON value) and its line
// {"id": ID, "ok": VALUE} / {"id": ID, "err": TEXT} is printed as soon as the
// call ends, so answers may come out of order. The calls go to the command
// worker as the desktop shell's do: a command that runs to its end holds back
// the later calls of its queue (the printer's commands have one of their
// own), a spawned one runs on beside them. The browser tests' bridge speaks
// this form.
//
// As the shell reads its messages, only the first 4 MiB of a line are read
// (commands/call_text.h): a longer call is answered with its refusal.
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_core/assembly.h"
#include "commands/call_text.h"
#include "commands/command_table.h"
#include "commands/command_worker.h"
#include "commands/nesting.h"
#include "platform/clock.h"
#include "platform/process.h"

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

// The printed line of an answer: {"ok":VALUE} or {"err":TEXT}, with the call's
// id first in the tagged form.
std::string answer_line(const std::optional<json>& id, const commands::Answer& answer) {
  const std::string tag = id ? "\"id\":" + id->dump() + "," : "";
  if (answer.ok()) return "{" + tag + "\"ok\":" + answer.text() + "}";
  return "{" + tag + "\"err\":" + json(answer.text()).dump() + "}";
}

using Deliver = std::function<void(const commands::Answer&)>;
using Dispatch = std::function<void(commands::Call)>;

// Hands one call to `dispatch`; `deliver` gets its answer, on the thread
// that runs the call for a command that runs to its end, later on a runtime
// thread for a spawned one. A request cut at the bound (`cut`) is answered
// with its refusal.
void start_call(commands::Application& app, json request, bool cut, const Dispatch& dispatch, Deliver deliver) {
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    deliver(commands::Answer::failure("pos_invoke: each call is an object with a \"cmd\" text"));
    return;
  }
  if (cut) {
    deliver(commands::Answer::failure(commands::oversized_call_refusal(request["cmd"].get<std::string>())));
    return;
  }
  std::optional<std::vector<std::uint8_t>> bytes;
  if (request.contains("bytes")) {
    if (request["bytes"].is_string()) bytes = decode_base64(request["bytes"].get<std::string>());
    if (!bytes) {
      deliver(commands::Answer::failure("pos_invoke: \"bytes\" is not base64"));
      return;
    }
  }
  // The arguments are moved, never copied: the dispatcher refuses arguments
  // nested too deep before anything copies them.
  json args = json::object();
  if (const auto found = request.find("args"); found != request.end()) args = std::move(*found);
  commands::Payload payload = bytes ? commands::Payload(std::move(*bytes)) : commands::Payload(std::move(args));
  dispatch(commands::Call{request["cmd"].get<std::string>(), std::move(payload), &app, commands::Window{"main"},
                          commands::Reply(std::move(deliver))});
}

// A line as a request: parsed whole, or, when it is longer than the bound,
// the members read before its arguments (`cut`).
json request_of(const std::string& line, bool& cut) {
  cut = line.size() > commands::kMaxCallTextBytes;
  if (cut) return commands::leading_members(line);
  return json::parse(line, nullptr, /*allow_exceptions=*/false);
}

// Starts one call and returns the future of its printed line.
std::future<std::string> start_ordered_call(commands::Application& app, json request, bool cut) {
  auto line = std::make_shared<std::promise<std::string>>();
  auto future = line->get_future();
  start_call(app, std::move(request), cut, commands::dispatch_call,
             [line](const commands::Answer& answer) { line->set_value(answer_line(std::nullopt, answer)); });
  return future;
}

// Every call of an input line, answered in input order once all have ended.
void run_ordered(commands::Application& app, const std::string& text) {
  bool cut = false;
  json request = request_of(text, cut);
  std::vector<std::future<std::string>> lines;
  if (request.is_discarded()) {
    std::promise<std::string> bad;
    bad.set_value(answer_line(std::nullopt, commands::Answer::failure("pos_invoke: the line is not JSON")));
    lines.push_back(bad.get_future());
  } else if (request.is_array()) {
    for (auto& element : request) lines.push_back(start_ordered_call(app, std::move(element), false));
  } else {
    lines.push_back(start_ordered_call(app, std::move(request), cut));
  }
  // One write per line: the LAN bus relay logs to the same stream.
  for (auto& line : lines) std::cout << line.get() + "\n" << std::flush;
}

// One call of the tagged form, answered whenever it ends.
void run_tagged(commands::Application& app, commands::CommandWorker& worker, const std::string& text) {
  static std::mutex output;
  bool cut = false;
  json request = request_of(text, cut);
  // The id is copied and written back: one nested too deep is left out.
  std::optional<json> id = json(nullptr);
  if (request.is_object() && request.contains("id") &&
      !commands::nests_deeper_than(request["id"], commands::kMaxArgumentNesting)) {
    id = request["id"];
  }
  auto print = [id](const commands::Answer& answer) {
    const std::string line = answer_line(id, answer) + "\n";
    std::lock_guard lock(output);
    std::cout << line << std::flush;
  };
  if (request.is_discarded()) {
    print(commands::Answer::failure("pos_invoke: the line is not JSON"));
  } else {
    start_call(app, std::move(request), cut, [&worker](commands::Call call) { worker.post(std::move(call)); }, print);
  }
}

// Reads one line, keeping at most `keep` bytes of it: the rest of a longer
// line is read to its end and dropped. False at the end of the input.
bool read_line(std::istream& in, std::string& line, std::size_t keep) {
  line.clear();
  std::streambuf& buffer = *in.rdbuf();
  bool any = false;
  for (int c = buffer.sbumpc(); c != std::char_traits<char>::eof(); c = buffer.sbumpc()) {
    any = true;
    if (c == '\n') return true;
    if (line.size() < keep) line.push_back(static_cast<char>(c));
  }
  return any;
}

[[noreturn]] void usage() {
  std::cerr << "usage: pos_invoke [--tagged] [--serial-dir DIR] [--agent-url URL] [--lan-port N] [--now RFC3339]\n";
  std::exit(2);
}

struct RunnerOptions {
  app_core::Options app;
  bool tagged = false;
};

RunnerOptions parse_options(int argc, char** argv) {
  RunnerOptions runner;
  app_core::Options& options = runner.app;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--tagged") {
      runner.tagged = true;
      continue;
    }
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
  return runner;
}

}  // namespace

int main(int argc, char** argv) {
  platform::use_binary_standard_streams();
  const RunnerOptions runner = parse_options(argc, argv);
  std::unique_ptr<commands::Application> app;
  try {
    app = app_core::assemble_application(runner.app);
  } catch (const std::invalid_argument& e) {
    std::cerr << "pos_invoke: " << e.what() << "\n";
    return 2;
  }
  app_core::run_native_setup(*app, runner.app);

  commands::CommandWorker worker;
  std::string text;
  while (read_line(std::cin, text, commands::kMaxCallTextBytes + 1)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (runner.tagged) {
      run_tagged(*app, worker, text);
    } else {
      run_ordered(*app, text);
    }
  }
  worker.wait_idle();
  app->runtime().wait_idle();
  return 0;
}
