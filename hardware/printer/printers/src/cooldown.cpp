/*
 * Keeps, per printer label, the instant at which its cool-down ends; a mutex guards each access,
 * so parallel callers can share a table.
 */
#include "printers/cooldown.h"

namespace hardware::printer {

std::optional<std::chrono::milliseconds> CooldownTable::remaining(const std::string& label) {
  std::lock_guard lock(mutex_);
  const auto it = until_.find(label);
  if (it == until_.end()) return std::nullopt;
  const auto now = clock_.now();
  // The end instant itself counts as expired, so a returned value means time is really left,
  // though under a millisecond truncates to 0.
  if (it->second <= now) {
    until_.erase(it);
    return std::nullopt;
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(it->second - now);
}

void CooldownTable::start(const std::string& label) {
  std::lock_guard lock(mutex_);
  until_[label] = clock_.now() + kPrinterCooldown;
}

void CooldownTable::clear(const std::string& label) {
  std::lock_guard lock(mutex_);
  until_.erase(label);
}

CooldownTable& printer_cooldowns() {
  static CooldownTable table;
  return table;
}

}  // namespace hardware::printer
