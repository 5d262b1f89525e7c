#pragma once
// The system's own code page 949 converter, the reference the tables are
// checked against (tests only; the library never calls it): glibc's iconv on
// Linux, the code page 949 of MultiByteToWideChar/WideCharToMultiByte on
// Windows, whose few additions to the web's EUC-KR read as unmapped there.
// Each throws std::runtime_error when the system has no converter.

#include <optional>
#include <string>
#include <string_view>

namespace system_cp949 {

// The UTF-8 text as CP949 bytes; none when the system cannot spell all of it.
std::optional<std::string> encode(std::string_view utf8);

// The CP949 bytes as UTF-8 text; none when the system rejects any of them.
std::optional<std::string> decode(std::string_view bytes);

}  // namespace system_cp949
