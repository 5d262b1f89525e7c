#include "rate_limiter.h"

#include <algorithm>

namespace hosted {

namespace {

// Beyond this many keys the full buckets are dropped: a full bucket is the
// same as none.
constexpr std::size_t kPruneAbove = 10'000;

}  // namespace

bool RateLimiter::allow(const std::string& key, Clock::time_point now) {
  const double capacity = per_minute_;
  const double per_second = per_minute_ / 60.0;
  std::lock_guard lock(mutex_);
  auto refilled = [&](const Bucket& b) {
    const double seconds = std::chrono::duration<double>(now - b.updated).count();
    return std::min(capacity, b.tokens + std::max(0.0, seconds) * per_second);
  };
  if (buckets_.size() > kPruneAbove)
    std::erase_if(buckets_, [&](const auto& entry) { return refilled(entry.second) >= capacity; });
  auto [it, added] = buckets_.try_emplace(key, Bucket{capacity, now});
  Bucket& bucket = it->second;
  bucket.tokens = refilled(bucket);
  bucket.updated = now;
  if (bucket.tokens < 1.0) return false;
  bucket.tokens -= 1.0;
  return true;
}

}  // namespace hosted
