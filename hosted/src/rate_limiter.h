#pragma once
// A token bucket per key (a client address): `per_minute` requests a minute,
// as many of them at once. Safe to use from any thread.

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace hosted {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RateLimiter(int per_minute) : per_minute_(per_minute) {}

  // Takes one request of the key's share; false when the share is spent.
  bool allow(const std::string& key, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens;
    Clock::time_point updated;
  };

  const int per_minute_;
  std::mutex mutex_;
  std::map<std::string, Bucket> buckets_;
};

}  // namespace hosted
