#pragma once
// The running processes of this computer, found by program name, and their
// forced end. Program names compare without regard to ASCII case, as image
// names do on Windows.

#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// Whether a process whose program file is named `program_name` runs. Fails
// only when the process list cannot be read.
Result<bool> is_program_running(std::string_view program_name);

// What ending every process of a program name gave, in the form of a
// force-kill tool's run: exit code 0 when each one was ended, 128 when none
// was running, 1 when at least one could not be ended; the diagnostics name
// each process that could not be ended and why ("access is denied" when we
// lack the rights to end it).
struct StopOutput {
  int exit_code = 0;
  std::string standard_output;
  std::string standard_error;
};

// Ends every process of that program name at once (SIGKILL); does not wait
// for them to go. Fails only when the process list cannot be read.
Result<StopOutput> stop_program(std::string_view program_name);

}  // namespace platform
