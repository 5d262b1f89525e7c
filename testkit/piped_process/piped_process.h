#pragma once
// A program started directly (no shell) with its standard input and output
// as pipes; standard error stays the caller's. Destruction closes its input,
// ends it if it is still running and reaps it.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testkit {

class PipedProcess {
 public:
  PipedProcess(const std::string& program, const std::vector<std::string>& args);
  ~PipedProcess();
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;

  bool started() const { return program_ > 0; }
  void write_line(const std::string& line);
  // The next line with its line feed; empty at the end of the output.
  std::string read_line();
  // Everything up to the end of the output.
  std::string read_all();
  void close_input();
  // Waits for the end; the exit code, or -1 when a signal ended it.
  int wait_for_exit();

 private:
  // The system's own: the program (its process id, or on Windows its process
  // handle) and the writing end of its input (a descriptor, or a handle).
  std::intptr_t program_ = -1;
  std::intptr_t input_ = -1;
  FILE* output_ = nullptr;
};

}  // namespace testkit
