// The zone offset of the clock, from the C library's zone rules (TZ,
// /etc/localtime).

#include <ctime>

#include "../native.h"

namespace platform::native {

long utc_offset_seconds(Clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm parts{};
  if (!localtime_r(&seconds, &parts)) return 0;
  return parts.tm_gmtoff;
}

}  // namespace platform::native
