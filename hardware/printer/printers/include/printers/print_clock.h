#pragma once
// The time a print job spends: deadlines, pauses between attempts, drain
// waits and cool-down instants all go through one PrintClock, so that tests
// can run rounds and cool-downs without waiting for real.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace hardware::printer {

class PrintClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~PrintClock() = default;
  virtual time_point now() const = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) const = 0;
  // Blocks on `cv` (with `lock` held) until it is notified or `deadline` has
  // passed on this clock; may return early, callers check their condition.
  virtual void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          time_point deadline) const = 0;
};

// The monotonic clock and real sleeps.
const PrintClock& steady_print_clock();

}  // namespace hardware::printer
