#include "rate_limiter.h"

#include <gtest/gtest.h>

namespace hosted {
namespace {

TEST(RateLimiter, AllowsABurstThenTheRatePerKey) {
  RateLimiter limiter(60);  // one a second, sixty at once
  const auto start = RateLimiter::Clock::now();
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(limiter.allow("127.0.0.2", start)) << i;
  EXPECT_FALSE(limiter.allow("127.0.0.2", start));
  EXPECT_TRUE(limiter.allow("127.0.0.3", start));  // another address has its own share
  EXPECT_FALSE(limiter.allow("127.0.0.2", start + std::chrono::milliseconds(500)));
  EXPECT_TRUE(limiter.allow("127.0.0.2", start + std::chrono::milliseconds(1500)));
  EXPECT_FALSE(limiter.allow("127.0.0.2", start + std::chrono::milliseconds(1600)));
}

}  // namespace
}  // namespace hosted
