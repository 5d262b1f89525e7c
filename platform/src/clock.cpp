/*
 * Turns clock readings into text and RFC 3339 text back into clock readings. Formatting passes the
 * instant through civil_time, which adds a zone offset and splits the sum into calendar fields of
 * whole seconds; the RFC 3339 writer handles the fraction itself. Korea time is made by moving the
 * instant nine hours ahead and reading it as UTC, so only the local RFC 3339 form asks for the
 * host's offset. Parsing goes the other way and subtracts the written offset. A bad format throws,
 * whereas unreadable text gives nullopt.
 */
#include "platform/clock.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "native.h"

namespace platform {

namespace {

// The calendar date and time of day of `at`, in the system's zone or in UTC.
struct CivilTime {
  int year = 1970;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
  long utc_offset_seconds = 0;
};

CivilTime civil_time(Clock::time_point at, bool local) {
  using namespace std::chrono;
  const long offset = local ? native::utc_offset_seconds(at) : 0;
  // The offset goes in before the split into days, so that it can carry into the next or previous
  // date. floor rounds down before 1970 too, which keeps the time of day from 0 to 86399 seconds:
  // -1 second becomes day -1 at 23:59:59.
  const auto seconds_since_epoch = floor<seconds>(at.time_since_epoch()) + seconds(offset);
  const auto day = floor<days>(seconds_since_epoch);
  const year_month_day date{sys_days(day)};
  const hh_mm_ss time_of_day{seconds_since_epoch - day};
  return {static_cast<int>(date.year()),
          static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()),
          static_cast<unsigned>(time_of_day.hours().count()),
          static_cast<unsigned>(time_of_day.minutes().count()),
          static_cast<unsigned>(time_of_day.seconds().count()),
          offset};
}

void append_number(std::string& out, long value, int width) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%0*ld", width, value);
  out += digits;
}

}  // namespace

constexpr std::chrono::hours kKoreaOffset{9};

// The conversions are written here, not left to the C runtime's strftime,
// whose set differs between systems (%u, %F, %T and %e are empty on Windows).
std::string format_korea_time(Clock::time_point at, std::string_view format) {
  const CivilTime t = civil_time(at + kKoreaOffset, false);
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (++i == format.size()) throw std::invalid_argument("format_korea_time: a lone % at the end");
    switch (format[i]) {
      case 'Y': append_number(out, t.year, 4); break;
      case 'm': append_number(out, t.month, 2); break;
      case 'd': append_number(out, t.day, 2); break;
      case 'H': append_number(out, t.hour, 2); break;
      case 'M': append_number(out, t.minute, 2); break;
      case 'S': append_number(out, t.second, 2); break;
      case 'u': {
        // Worked out from the shifted date, so the weekday changes at Korean midnight;
        // iso_encoding gives Sunday as 7, not 0.
        const std::chrono::year_month_day date{std::chrono::year{t.year}, std::chrono::month{t.month},
                                               std::chrono::day{t.day}};
        append_number(out, std::chrono::weekday(std::chrono::sys_days(date)).iso_encoding(), 1);
        break;
      }
      case '%': out += '%'; break;
      default: throw std::invalid_argument(std::string("format_korea_time: no conversion %") + format[i]);
    }
  }
  return out;
}

std::string Clock::format_korea(std::string_view format) const {
  return format_korea_time(now(), format);
}

namespace {

// RFC 3339 with the fraction of the second left out when it is zero, else
// written with 3, 6 or 9 digits: as few as hold it exactly. `local` picks the
// process's zone (its offset written out) or UTC (written "+00:00", never "Z").
std::string format_rfc3339(Clock::time_point at, bool local) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(at.time_since_epoch());
  // Rounding down keeps the fraction from 0 to 999999999 before 1970 as well: one nanosecond
  // before the epoch is second -1 with a fraction of 999999999.
  const auto whole = floor<seconds>(since_epoch);
  const long long nanos = (since_epoch - whole).count();
  const CivilTime t = civil_time(Clock::time_point(duration_cast<Clock::time_point::duration>(whole)), local);
  char text[96];
  std::size_t n = static_cast<std::size_t>(std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u", t.year,
                                                         t.month, t.day, t.hour, t.minute, t.second));
  // The coarsest unit is tried first, since a multiple of 1000000 also divides by 1000. 250000000
  // gives .250, 1000 gives .000001, and 1500 fits neither and is written as .000001500.
  if (nanos != 0 && nanos % 1000000 == 0) {
    n += std::snprintf(text + n, sizeof text - n, ".%03lld", nanos / 1000000);
  } else if (nanos != 0 && nanos % 1000 == 0) {
    n += std::snprintf(text + n, sizeof text - n, ".%06lld", nanos / 1000);
  } else if (nanos != 0) {
    n += std::snprintf(text + n, sizeof text - n, ".%09lld", nanos);
  }
  const long offset_minutes = t.utc_offset_seconds / 60;
  // The sign is written apart from the hours, which would lose it for an offset of less than an
  // hour. -12600 seconds are -210 minutes, written -03:30.
  std::snprintf(text + n, sizeof text - n, "%c%02ld:%02ld", offset_minutes < 0 ? '-' : '+', std::labs(offset_minutes) / 60,
                std::labs(offset_minutes) % 60);
  return text;
}

}  // namespace

std::string format_rfc3339_local(Clock::time_point at) { return format_rfc3339(at, true); }

std::string format_rfc3339_utc(Clock::time_point at) { return format_rfc3339(at, false); }

namespace {

// The digits are checked one by one because from_chars alone would take a minus sign, or stop
// early at a letter and still report success.
bool read_digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return std::from_chars(text.data() + pos, text.data() + pos + count, out).ec == std::errc();
}

}  // namespace

std::optional<Clock::time_point> parse_rfc3339(std::string_view text) {
  int year, month, day, hour, minute, second;
  // Twenty bytes are the 19 of date and time plus at least a zone letter, so the fixed positions
  // can be indexed without a further check.
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
      text[13] != ':' || text[16] != ':')
    return std::nullopt;
  if (!read_digits(text, 0, 4, year) || !read_digits(text, 5, 2, month) || !read_digits(text, 8, 2, day) ||
      !read_digits(text, 11, 2, hour) || !read_digits(text, 14, 2, minute) || !read_digits(text, 17, 2, second))
    return std::nullopt;
  std::size_t pos = 19;
  std::chrono::nanoseconds fraction{0};
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::int64_t nanos = 0;
    int digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (digits < 9) nanos = nanos * 10 + (text[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    // Scales a short fraction to nanoseconds: .25 is read as 25 and multiplied by ten seven times,
    // giving 250000000. Digits past the ninth were passed over above, not rounded.
    for (int d = digits; d < 9; ++d) nanos *= 10;
    fraction = std::chrono::nanoseconds(nanos);
  }
  int offset_minutes = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos + 6 == text.size() && (text[pos] == '+' || text[pos] == '-') && text[pos + 3] == ':') {
    int oh, om;
    if (!read_digits(text, pos + 1, 2, oh) || !read_digits(text, pos + 4, 2, om)) return std::nullopt;
    offset_minutes = (oh * 60 + om) * (text[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // ok() knows the length of each month, so 30 February is refused. Second 60, a leap second, is
  // admitted and comes out as second 0 of the next minute.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // Local time minus its offset is UTC: 10:00 at +09:00 is 01:00, and 23:30 at -01:30 is 01:00 the
  // next day.
  auto at = std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
            std::chrono::seconds(second) - std::chrono::minutes(offset_minutes);
  return std::chrono::time_point_cast<Clock::time_point::duration>(at + fraction);
}

}  // namespace platform
