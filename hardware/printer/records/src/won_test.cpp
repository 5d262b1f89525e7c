/*
 * Checks the amounts at the edges of their types, where negation, carry and sign extension matter,
 * and the decimal text of sums that leave the 64-bit range.
 */
#include "hardware/printer/records/won.h"

#include <gtest/gtest.h>

namespace hardware::printer {
namespace {

TEST(Won, MagnitudeHoldsTheMostNegativeAmount) {
  EXPECT_EQ(magnitude(0), 0u);
  EXPECT_EQ(magnitude(-5000), 5000u);
  EXPECT_EQ(magnitude(15000), 15000u);
  EXPECT_EQ(magnitude(INT64_MIN), 9223372036854775808u);
  EXPECT_EQ(magnitude(INT32_MIN), 2147483648u);
}

// The cases cover the empty sum, a carry that cancels the sign extension, zeros inside a
// nine-digit chunk, and sums past either 64-bit limit. INT64_MIN twice and INT64_MAX twice give
// -2^64 + 2^64 - 2 = -2, so a sum must also come back exactly from beyond the limit.
TEST(Won, SumIsExactAcrossTheSixtyFourBitLimits) {
  struct Case {
    std::vector<std::int64_t> terms;
    bool negative;
    const char* digits;
  } cases[] = {
      {{}, false, "0"},
      {{1000, -1000}, false, "0"},
      {{-1}, true, "1"},
      {{1'000'000'000}, false, "1000000000"},
      {{999'999'999, 1}, false, "1000000000"},
      {{INT64_MAX, 1}, false, "9223372036854775808"},
      {{INT64_MAX, INT64_MAX, 2}, false, "18446744073709551616"},
      {{INT64_MIN, -1}, true, "9223372036854775809"},
      {{INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX}, true, "2"},
      {{INT64_MIN, 5}, true, "9223372036854775803"},
  };
  for (const auto& c : cases) {
    WonSum sum;
    for (const auto term : c.terms) sum.add(term);
    EXPECT_EQ(sum.negative(), c.negative) << c.digits;
    EXPECT_EQ(sum.magnitude_digits(), c.digits);
  }
}

}  // namespace
}  // namespace hardware::printer
