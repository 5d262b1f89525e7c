/*
 * Checks the cut bytes for each kind of cut mode and the timing formulas with tables of worked
 * values. The timing test feeds each computed drain time straight into job_timeout_ms, so a row
 * covers both steps. Rows at the edges cover zero baud, negative, infinite and NaN factors, and
 * sums that would overflow.
 */
#include "printers/job_timing.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace hardware::printer;

// Letter case is ignored but spaces are not trimmed, so " both" is an unknown mode and gets the
// modern cut, as does any other unknown text.
TEST(CutBytes, FollowTheCutModeWhateverItsCase) {
  struct Case {
    std::optional<std::string> mode;
    std::string_view bytes;
  } cases[] = {
      {std::nullopt, "\x1d\x56\x01\x1b\x69"}, {"both", "\x1d\x56\x01\x1b\x69"}, {"Both", "\x1d\x56\x01\x1b\x69"},
      {"legacy", "\x1b\x69"},                 {"LEGACY", "\x1b\x69"},           {"", "\x1d\x56\x01"},
      {"modern", "\x1d\x56\x01"},             {" both", "\x1d\x56\x01"},        {"partial", "\x1d\x56\x01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cut_bytes(c.mode), c.bytes) << c.mode.value_or("(absent)");
    EXPECT_EQ(cut_command_len(c.mode), c.bytes.size());
  }
}

// Row three by hand: 4005 bytes * 10000 / 9600 = 4171.875 ms, times the default factor 2.5 =
// 10429.69, rounded up to 10430; the 8500 ms margin makes 18930.
TEST(JobTiming, DrainTimeAndJobTimeOutFromSizeAndLineSpeed) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::size_t document;
    std::size_t cut;
    std::uint32_t baud;
    std::optional<float> factor;
    std::optional<std::uint64_t> minimum;
    std::uint64_t drain;
    // Stays between 12000 and 25000 ms whatever the drain time is.
    std::uint64_t timeout;
  } cases[] = {
      {1000, 5, 9600, {}, {}, 2618, 12000},        // 2617.1875 rounds up
      {1000, 5, 57600, {}, {}, 1200, 12000},       // the minimum
      {4000, 5, 9600, {}, {}, 10430, 18930},
      {20000, 5, 9600, {}, {}, 52097, 25000},      // capped
      {1000, 5, 0, {}, {}, 1200, 12000},           // no line speed: the minimum
      {1000, 5, 0, 9.0f, 300, 300, 12000},
      {0, 0, 9600, 0.0f, 0, 0, 12000},             // nothing to wait for
      {1000, 3, 9600, -1.0f, 0, 0, 12000},         // a negative factor counts as 0
      {1000, 3, 9600, std::numeric_limits<float>::quiet_NaN(), 7, 7, 12000},
      {1000, 3, 1, std::numeric_limits<float>::infinity(), 0, kMax, 25000},
      {1000, 2, 9600, 1.0f, 0, 1044, 12000},       // 1043.75
      {96, 0, 9600, 1.0f, 0, 100, 12000},          // whole values stay
      {1000, 5, 9600, {}, kMax, kMax, 25000},      // the margin saturates
  };
  for (const auto& c : cases) {
    const auto drain = drain_time_ms(c.document, c.cut, c.baud, c.factor, c.minimum);
    EXPECT_EQ(drain, c.drain) << c.document << " bytes at " << c.baud;
    EXPECT_EQ(job_timeout_ms(drain), c.timeout) << c.document << " bytes at " << c.baud;
  }
}

}  // namespace
