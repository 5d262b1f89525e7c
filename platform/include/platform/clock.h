#pragma once
// The wall clock that printed times and log lines read. Tests may fix it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Clock {
 public:
  using time_point = std::chrono::system_clock::time_point;

  static Clock system() { return Clock(std::nullopt); }
  static Clock fixed(time_point at) { return Clock(at); }

  time_point now() const { return fixed_ ? *fixed_ : std::chrono::system_clock::now(); }

  // Korea time of now(); see format_korea_time.
  std::string format_korea(std::string_view format) const;

 private:
  explicit Clock(std::optional<time_point> fixed) : fixed_(fixed) {}
  std::optional<time_point> fixed_;
};

// Korea time (UTC+9, no daylight saving) of `at`, whatever the host's zone:
// every date and time the shop reads on paper is Korea time. The format takes
// strftime's conversions %Y %m %d %H %M %S, %u (weekday, 1 = Monday to
// 7 = Sunday) and %%, written here on every system alike. Any other
// conversion throws std::invalid_argument.
std::string format_korea_time(Clock::time_point at, std::string_view format);

// "2026-03-14T09:26:53.589793200+09:00": local time with the zone's offset;
// the fraction of the second has 3, 6 or 9 digits as the value needs, none
// when the second is whole.
std::string format_rfc3339_local(Clock::time_point at);
// UTC in RFC 3339 with the offset written "+00:00" (never "Z"). The fraction
// of the second is left out when it is zero, else written with 3, 6 or 9
// digits: as few as hold it exactly.
std::string format_rfc3339_utc(Clock::time_point at);

// "2026-12-16T10:00:00+09:00", "2026-12-16T01:00:00Z", with an optional
// fraction of the second. Nothing else is accepted.
std::optional<Clock::time_point> parse_rfc3339(std::string_view text);

}  // namespace platform
