#pragma once
// spoolhammer: prints numbered test pages on one serial printer, opening the
// port anew for each page, and reports the time of every page and the
// failures. Usage: spoolhammer <PORT> <BAUD> [COUNT=20] [DELAY_MS=100]

#include <cstdint>
#include <iosfwd>
#include <string>

namespace spoolhammer {

// ESC/POS bytes of test page `number`, stamped with the time of day in Korea.
std::string build_test_page(std::uint32_t number);

// The whole run; answers the exit code: 0 every page printed, 1 some page
// failed, 2 a usage error or an invalid BAUD, COUNT or DELAY_MS (digits after
// at most one "+", within range; DELAY_MS at most one day).
int tool_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace spoolhammer
