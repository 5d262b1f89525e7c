// Reading the program's output, the same on every system: both forms hand
// it over as a stdio stream.
#include "piped_process.h"

namespace testkit {

std::string PipedProcess::read_line() {
  std::string line;
  char buffer[4096];
  while (output_ && fgets(buffer, sizeof buffer, output_)) {
    line += buffer;
    if (line.back() == '\n') break;
  }
  return line;
}

std::string PipedProcess::read_all() {
  std::string all;
  for (std::string line = read_line(); !line.empty(); line = read_line()) all += line;
  return all;
}

}  // namespace testkit
