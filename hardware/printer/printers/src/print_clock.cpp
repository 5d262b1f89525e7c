/*
 * Implements the print clock over std::chrono::steady_clock, so a deadline computed from now()
 * still holds in wait_until() when the wall clock is changed; callers of steady_print_clock()
 * share one stateless instance.
 */
#include "printers/print_clock.h"

#include <thread>

namespace hardware::printer {
namespace {

class SteadyPrintClock final : public PrintClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds duration) const override { std::this_thread::sleep_for(duration); }
  void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  time_point deadline) const override {
    cv.wait_until(lock, deadline);
  }
};

}  // namespace

const PrintClock& steady_print_clock() {
  static const SteadyPrintClock clock;
  return clock;
}

}  // namespace hardware::printer
