#pragma once
// The printer subsystem's lines on the error output, each under "[프린터]"
// and written in one piece, so that lines of parallel print workers never mix.

#include <iostream>
#include <string>

namespace hardware::printer {

inline void printer_log(const std::string& line) { std::cerr << "[프린터] " + line + "\n" << std::flush; }

}  // namespace hardware::printer
