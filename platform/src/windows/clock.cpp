// The zone offset of the clock, from the zone Windows is set to (with its
// daylight-saving rules for the year of `at`).

#include <windows.h>

#include "../native.h"

namespace platform::native {
namespace {

// 100-nanosecond intervals between 1601-01-01 (FILETIME's epoch) and 1970-01-01.
constexpr long long kEpochDifference = 116444736000000000LL;

long long ticks_of(const SYSTEMTIME& time) {
  FILETIME file_time{};
  if (!SystemTimeToFileTime(&time, &file_time)) return 0;
  return (static_cast<long long>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime;
}

}  // namespace

long utc_offset_seconds(Clock::time_point at) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
  const long long ticks = static_cast<long long>(seconds) * 10000000LL + kEpochDifference;
  FILETIME utc_file{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{}, local{};
  if (!FileTimeToSystemTime(&utc_file, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return 0;
  return static_cast<long>((ticks_of(local) - ticks_of(utc)) / 10000000LL);
}

}  // namespace platform::native
