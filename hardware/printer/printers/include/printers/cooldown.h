#pragma once
// Printers that failed are skipped for five seconds, so that a dead printer
// does not hold up every following document. One table for the whole
// process, keyed by printer label (COM3@9600).

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "printers/print_clock.h"

namespace hardware::printer {

inline constexpr std::chrono::seconds kPrinterCooldown{5};

class CooldownTable {
 public:
  explicit CooldownTable(const PrintClock& clock = steady_print_clock()) : clock_(clock) {}

  // Time left, truncated to whole milliseconds; an expired entry is removed.
  std::optional<std::chrono::milliseconds> remaining(const std::string& label);
  // Now plus five seconds, replacing an earlier instant.
  void start(const std::string& label);
  void clear(const std::string& label);

 private:
  const PrintClock& clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, PrintClock::time_point> until_;
};

// The process-wide table.
CooldownTable& printer_cooldowns();

}  // namespace hardware::printer
