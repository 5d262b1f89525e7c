#pragma once
// Runs the command runner the way the web interface's calls would reach the
// desktop program, for tests of whole commands.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"

namespace pos_invoke {

// Feeds `input` (JSON lines) to build/bin/pos_invoke with `options` and
// returns what it printed; the runner inherits this process's environment.
inline std::string run(const std::string& input, const std::vector<std::string>& options = {}) {
  static std::atomic<unsigned> counter{0};
  const auto in = std::filesystem::temp_directory_path() /
                  ("pos_invoke_in_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
  std::ofstream(in) << input;
  std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" < \"$POS_INVOKE_INPUT\"", MIRELUND_BIN_DIR "/pos_invoke"};
  args.insert(args.end(), options.begin(), options.end());
  auto out = platform::run_and_capture({"/bin/sh", args, {{"POS_INVOKE_INPUT", in.string()}}}, std::chrono::seconds(60));
  std::filesystem::remove(in);
  return out ? out->standard_output : "pos_invoke did not run: " + out.error();
}

}  // namespace pos_invoke
