// Finding and ending the processes of a program name; the process list and
// the ending are the system's (posix/process_list.cpp, windows/process_list.cpp).

#include "platform/process_list.h"

#include "native.h"

namespace platform {

Result<bool> is_program_running(std::string_view program_name) {
  auto found = native::processes_named(program_name);
  if (!found) return Error{found.error()};
  return !found->empty();
}

// Only a failed lookup is an Error. No match (128) and a process that would not end (1) come back
// as a StopOutput with text, so callers must look at exit_code too.
Result<StopOutput> stop_program(std::string_view program_name) {
  auto found = native::processes_named(program_name);
  if (!found) return Error{found.error()};
  StopOutput out;
  if (found->empty()) {
    out.exit_code = 128;
    out.standard_error = "ERROR: no process named \"" + std::string(program_name) + "\" is running.\n";
    return out;
  }
  for (const auto& process : *found) {
    const auto failure = native::kill_process(process.pid);
    if (!failure) {
      out.standard_output += "SUCCESS: process \"" + process.name + "\" with PID " + std::to_string(process.pid) +
                             " has been terminated.\n";
      continue;
    }
    // One failure settles the exit code, but the loop goes on: if the second of three processes
    // resists, the other two are still ended and both texts are filled.
    out.exit_code = 1;
    out.standard_error += "ERROR: process \"" + process.name + "\" with PID " + std::to_string(process.pid) +
                          " could not be terminated: " + *failure + ".\n";
  }
  return out;
}

}  // namespace platform
