#pragma once
// A point-of-sale station for the tests of the printer commands: the command
// runner with its own configuration folder, a folder of pseudo-terminal
// printers and a fixed time in Korea.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "testkit/runner_home.h"
#include "testkit/serial.h"

namespace hardware::printer::test {

// The configuration file as the commands write it: one printer entry from
// its member lines (sorted by key), and the whole file.
inline std::string entry(const std::vector<std::string>& members) {
  std::string out = "    {\n";
  for (std::size_t i = 0; i < members.size(); ++i) out += "      " + members[i] + (i + 1 < members.size() ? ",\n" : "\n");
  return out + "    }";
}

inline const std::string kDefaultLayout = R"(  "kitchen_ticket_layout": {
    "menu_size": "double_height",
    "option_size": "double",
    "order_no_size": "quad",
    "order_type_size": "double",
    "show_separator": true,
    "time_size": "double_height",
    "title_size": "double"
  },
)";

inline std::string stored(bool enabled, const std::vector<std::string>& entries, const std::string& layout = kDefaultLayout) {
  std::string out = std::string("{\n  \"enabled\": ") + (enabled ? "true" : "false") + ",\n" + layout;
  if (entries.empty()) return out + "  \"printers\": []\n}";
  out += "  \"printers\": [\n";
  for (std::size_t i = 0; i < entries.size(); ++i) out += entries[i] + (i + 1 < entries.size() ? ",\n" : "\n");
  return out + "  ]\n}";
}

// The runner's fixed time: 09:26:53 in Korea.
inline constexpr const char* kNow = "2026-03-14T00:26:53Z";

class Station : public ::testing::Test {
 protected:
  std::string invoke(const std::string& lines) {
    return home_.invoke(lines, {"--serial-dir", folder_.path().string(), "--now", kNow});
  }
  // One call and its answer line, without the line feed.
  std::string call(const std::string& command, const std::string& args = "{}") {
    std::string line = invoke(R"({"cmd":")" + command + R"(","args":)" + args + "}\n");
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }

  std::filesystem::path config_path() const { return home_.config_dir() / "printer_config.json"; }
  void save_config(const std::string& text) const { std::ofstream(config_path(), std::ios::binary) << text; }
  // The configuration file's bytes, or "(none)".
  std::string config_file() const {
    auto bytes = platform::read_file(config_path());
    return bytes ? *bytes : "(none)";
  }

  testkit::RunnerHome home_;
  testkit::SerialFolder folder_;
};

}  // namespace hardware::printer::test
