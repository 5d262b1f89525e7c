#pragma once
// What the layout tests share: the command bytes spelt out, lines of text,
// a fixed clock in Korea time, and a document read back as text.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "cp949/cp949.h"
#include "platform/clock.h"

namespace hardware::printer::test {

inline const std::string INIT = "\x1b@";
inline const std::string LEFT{'\x1b', 'a', '\x00'};
inline const std::string CENTRE{'\x1b', 'a', '\x01'};
inline const std::string BOLD{'\x1b', 'E', '\x01'};
inline const std::string BOLD_OFF{'\x1b', 'E', '\x00'};
inline const std::string SIZE_NORMAL{'\x1d', '!', '\x00'};
inline const std::string SIZE_TALL{'\x1d', '!', '\x01'};
inline const std::string SIZE_DOUBLE{'\x1d', '!', '\x11'};
inline const std::string SIZE_QUAD{'\x1d', '!', '\x33'};
inline const std::string EMPTY = "\r\n";
inline const std::string SEPARATOR = std::string(42, '-') + "\r\n";

// One printed line, as text.
inline std::string L(std::string_view text) { return std::string(text) + "\r\n"; }
inline std::string EMPTIES(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += EMPTY;
  return lines;
}

// A document read back: its EUC-KR text decoded, command bytes as they are.
inline std::string as_text(const std::string& document) { return cp949::decode(document); }

// The paper a document takes as a 42-column printer feeds it, in lines of
// the normal size: every byte of text is one column, a line wraps after the
// whole columns of its character size (GS ! n: width and height from 1 to 8)
// that fit, and is as tall as that size.
inline std::size_t paper_fed(std::string_view document) {
  std::size_t lines = 0, columns = 0, width = 1, height = 1;
  for (std::size_t at = 0; at < document.size(); ++at) {
    const char c = document[at];
    if (c == '\x1b') {
      at += document[at + 1] == '@' ? 1 : 2;  // ESC @, ESC a n, ESC E n
    } else if (c == '\x1d' && document[at + 1] == '!') {
      const auto n = static_cast<unsigned char>(document[at + 2]);
      width = (n >> 4) + 1;
      height = (n & 0x0F) + 1;
      at += 2;
    } else if (c == '\r' && document[at + 1] == '\n') {
      const std::size_t per_row = 42 / width;
      lines += height * std::max<std::size_t>(1, (columns + per_row - 1) / per_row);
      columns = 0;
      ++at;
    } else {
      ++columns;
    }
  }
  return lines;
}

// A clock fixed at a wall time in Korea (UTC+9).
inline platform::Clock korea_clock(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  const auto date = std::chrono::sys_days(std::chrono::year{year} / month / day);
  return platform::Clock::fixed(date + std::chrono::hours(hour - 9) + std::chrono::minutes(minute) +
                                std::chrono::seconds(second));
}

}  // namespace hardware::printer::test
