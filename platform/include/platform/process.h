#pragma once
// Starting other programs: always directly, never through a shell, so no
// argument can change what is run.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace platform {

struct ProcessSpec {
  std::string program;  // a path, or a bare name looked up on PATH
  std::vector<std::string> args;  // without the program name
  std::vector<std::pair<std::string, std::string>> extra_env;  // added to ours
};

// Starts the program and returns at once. The child is reaped in the
// background; nobody waits for it. Failure texts: "program not found" when
// the program does not exist, otherwise the system's message followed by
// " (os error N)".
Result<void> spawn_detached(const ProcessSpec& spec);

// Starts the program found at exactly `program` (no search on PATH) with no
// arguments, in `working_dir`, in a session of its own so that it outlives us
// and never shares our terminal; returns at once. Failure texts are the
// system's ("No such file or directory (os error 2)").
Result<void> start_detached_program(const std::filesystem::path& program, const std::filesystem::path& working_dir);

struct ProcessOutput {
  int exit_code = -1;  // -1 when ended by a signal or the time limit
  std::string standard_output;
};

// Runs the program to its end (or kills it after `limit`) and returns what it
// wrote to standard output.
Result<ProcessOutput> run_and_capture(const ProcessSpec& spec, std::chrono::milliseconds limit);

// This process's id.
std::uint32_t current_process_id();

// "No such file or directory (os error 2)": the system's message for an error
// number with its code.
std::string os_error_text(int error_number);

}  // namespace platform
