// Writes an enrollment attempt file for tests: the plain text of FILE (an
// attempt's JSON), protected for the current user the way the readers expect.
// Nothing in the system writes attempt files; this tool only makes fixtures.
//
//   npay_attempt_fixture PLAIN_TEXT_FILE OUTPUT_FILE
#include <iostream>

#include "enrollment_attempt.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: npay_attempt_fixture PLAIN_TEXT_FILE OUTPUT_FILE\n";
    return 2;
  }
  auto plain = platform::read_file(argv[1]);
  if (!plain) {
    std::cerr << "npay_attempt_fixture: " << plain.error() << "\n";
    return 1;
  }
  auto blob = platform::protect_for_current_user(*plain, npay::kEnrollmentAttemptEntropy);
  if (!blob) {
    std::cerr << "npay_attempt_fixture: " << blob.error() << "\n";
    return 1;
  }
  auto written = platform::write_file_atomically(
      argv[2], std::string_view(reinterpret_cast<const char*>(blob->data()), blob->size()));
  if (!written) {
    std::cerr << "npay_attempt_fixture: " << written.error() << "\n";
    return 1;
  }
  return 0;
}
