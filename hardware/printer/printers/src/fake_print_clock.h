#pragma once
// A PrintClock for tests: time moves only when someone sleeps on it or the
// test advances it; every sleep is recorded.

#include <atomic>
#include <functional>
#include <vector>

#include "printers/print_clock.h"

namespace hardware::printer {

class FakePrintClock final : public PrintClock {
 public:
  time_point now() const override { return start_ + std::chrono::nanoseconds(elapsed_.load()); }
  void sleep_for(std::chrono::milliseconds duration) const override {
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(duration);
    }
    advance(duration);
    if (on_sleep) on_sleep(duration);
  }
  void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, time_point) const override {
    // Real time stands still here: look again soon, the fake time may move.
    cv.wait_for(lock, std::chrono::milliseconds(1));
  }
  void advance(std::chrono::nanoseconds by) const { elapsed_ += by.count(); }
  // Runs after each sleep, on the sleeping thread.
  std::function<void(std::chrono::milliseconds)> on_sleep;

  std::vector<std::chrono::milliseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  const time_point start_ = std::chrono::steady_clock::now();
  mutable std::atomic<std::int64_t> elapsed_{0};
  mutable std::mutex mutex_;
  mutable std::vector<std::chrono::milliseconds> sleeps_;
};

}  // namespace hardware::printer
