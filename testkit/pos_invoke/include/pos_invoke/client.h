#pragma once
// Runs the command runner the way the web interface's calls would reach the
// desktop program, for tests of whole commands.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace pos_invoke {

// Feeds `input` (JSON lines) to build/bin/pos_invoke with `options` and
// returns what it printed; the runner inherits this process's environment.
inline std::string run(const std::string& input, const std::vector<std::string>& options = {}) {
  static std::atomic<unsigned> counter{0};
  const auto in = std::filesystem::temp_directory_path() /
                  ("pos_invoke_in_" + std::to_string(platform::current_process_id()) + "_" + std::to_string(counter++));
  std::ofstream(in, std::ios::binary) << input;
  auto out = platform::run_and_capture({MIRELUND_BIN_DIR "/pos_invoke", options, {}}, std::chrono::seconds(60), in);
  std::filesystem::remove(in);
  return out ? out->standard_output : "pos_invoke did not run: " + out.error();
}

// The JSON line of one call with a JSON payload.
inline nlohmann::json call(std::string_view command, nlohmann::json args = nlohmann::json::object()) {
  return {{"cmd", command}, {"args", std::move(args)}};
}

// One call ({"cmd":…,"args":…}) and the line the runner must answer for it.
struct Step {
  nlohmann::json call;
  std::string answer;
};

// Runs the steps through one runner, in order, and checks every answer.
inline void expect_answers(const std::vector<Step>& steps) {
  std::string input;
  for (const auto& step : steps) input += step.call.dump() + "\n";
  std::vector<std::string> answers;
  std::istringstream out(run(input));
  for (std::string line; std::getline(out, line);) answers.push_back(line);
  ASSERT_EQ(answers.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(answers[i], steps[i].answer) << "step " << i << ": " << steps[i].call.dump().substr(0, 160);
  }
}

}  // namespace pos_invoke
