#pragma once
// Windows only: a program started with standard streams that the caller
// made, for the test tools that talk to a running program through pipes of
// their own (testkit/piped_process). The program's own code starts programs
// through platform/process.h alone.

#include <windows.h>

#include "platform/process.h"

namespace platform::windows {

// Starts the program of `spec`, found, quoted and given its environment the
// way process.h's calls do (never through cmd.exe), with the inheritable
// handles `input`, `output` and `error_output` as its standard streams and
// no other handle of ours. The process handle, which the caller closes.
Result<HANDLE> start_with_standard_handles(const ProcessSpec& spec, HANDLE input, HANDLE output,
                                           HANDLE error_output);

}  // namespace platform::windows
