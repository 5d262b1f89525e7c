// The Windows form: two anonymous pipes whose child ends alone are
// inheritable, and the program started by the platform layer (its search for
// the .exe and its quoting for the C run-time, never through cmd.exe).
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "piped_process.h"
#include "platform/windows_process.h"

namespace testkit {

namespace {

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// A pipe whose end `inherited_end` (0 the reading end, 1 the writing end)
// alone can reach a child.
bool make_pipe(HANDLE ends[2], int inherited_end) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&ends[0], &ends[1], &inheritable, 0)) return false;
  SetHandleInformation(ends[1 - inherited_end], HANDLE_FLAG_INHERIT, 0);
  return true;
}

}  // namespace

PipedProcess::PipedProcess(const std::string& program, const std::vector<std::string>& args) {
  HANDLE in[2], out[2];
  if (!make_pipe(in, 0)) return;
  if (!make_pipe(out, 1)) {
    CloseHandle(in[0]);
    CloseHandle(in[1]);
    return;
  }
  HANDLE error_output = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &error_output, 0, TRUE,
                  DUPLICATE_SAME_ACCESS);
  // Under a heavily loaded Wine a start now and then fails for a moment;
  // each failure is told, and a start is tried three times before giving up.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    auto started = platform::windows::start_with_standard_handles({program, args, {}}, in[0], out[1], error_output);
    if (started) {
      program_ = reinterpret_cast<std::intptr_t>(*started);
      break;
    }
    std::fprintf(stderr, "[piped process] could not start %s (attempt %d of 3): %s\n", program.c_str(), attempt,
                 started.error().c_str());
    Sleep(200 * attempt);
  }
  if (error_output) CloseHandle(error_output);
  CloseHandle(in[0]);
  CloseHandle(out[1]);
  input_ = reinterpret_cast<std::intptr_t>(in[1]);
  // Binary: the program's lines end in "\n" alone, as on Linux.
  const int output = _open_osfhandle(reinterpret_cast<std::intptr_t>(out[0]), _O_RDONLY | _O_BINARY);
  if (output < 0) {
    CloseHandle(out[0]);
    return;
  }
  output_ = _fdopen(output, "rb");
}

PipedProcess::~PipedProcess() {
  close_input();
  if (program_ > 0) {
    TerminateProcess(as_handle(program_), 1);
    wait_for_exit();
  }
  if (output_) fclose(output_);
}

void PipedProcess::write_line(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (input_ >= 0 && done < text.size()) {
    DWORD written = 0;
    if (!WriteFile(as_handle(input_), text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr) ||
        written == 0) {
      break;
    }
    done += written;
  }
}

void PipedProcess::close_input() {
  if (input_ >= 0) CloseHandle(as_handle(input_));
  input_ = -1;
}

int PipedProcess::wait_for_exit() {
  if (program_ <= 0) return -1;
  WaitForSingleObject(as_handle(program_), INFINITE);
  DWORD code = 0;
  const bool known = GetExitCodeProcess(as_handle(program_), &code);
  CloseHandle(as_handle(program_));
  program_ = -1;
  return known ? static_cast<int>(code) : -1;
}

}  // namespace testkit
