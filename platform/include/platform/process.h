#pragma once
// Starting other programs: always directly, never through a shell, so no
// argument can change what is run.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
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
// wrote to standard output. Its standard input is the file `standard_input`
// when one is named, else ours.
Result<ProcessOutput> run_and_capture(const ProcessSpec& spec, std::chrono::milliseconds limit,
                                      const std::filesystem::path& standard_input = {});

// This process's id.
std::uint32_t current_process_id();

// This program's arguments after its name, as UTF-8 text: `argv` itself on
// Linux; on Windows the wide command line, since `argv` there is in the ANSI
// code page and loses every character that it cannot spell.
std::vector<std::string> program_arguments(int argc, char** argv);

// Standard input and output carry bytes unchanged, for programs that speak a
// line protocol on them: Windows' C run-time would otherwise write each "\n"
// as "\r\n" and read "\r\n" as "\n". Nothing to do on Linux.
void use_binary_standard_streams();

// The environment variable's value as UTF-8 text (read as wide text on
// Windows, for the same reason); none when it is not set.
std::optional<std::string> environment_variable(const std::string& name);

// "No such file or directory (os error 2)": the system's message for an error
// number with its code.
std::string os_error_text(int error_number);

}  // namespace platform
