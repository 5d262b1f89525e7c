/*
 * Works out which cut bytes end a document, how long a printer needs to empty its buffer, and how
 * long a job may take. The cut length feeds the drain time, and the drain time feeds the job
 * time-out. The functions keep no state, so callers may use them from several threads.
 */
#include "printers/job_timing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "printers/ports.h"

namespace hardware::printer {

std::string_view cut_bytes(const std::optional<std::string>& cut_mode) {
  const std::string mode = normalize_cut_mode(cut_mode);
  if (mode == "both") return "\x1d\x56\x01\x1b\x69";
  if (mode == "legacy") return "\x1b\x69";
  return "\x1d\x56\x01";
}

std::size_t cut_command_len(const std::optional<std::string>& cut_mode) { return cut_bytes(cut_mode).size(); }

// Counts ten bits per byte on the line, scales by the factor and rounds up, never going below the
// minimum.
std::uint64_t drain_time_ms(std::size_t document_len, std::size_t cut_len, std::uint32_t baud_rate,
                            std::optional<float> drain_factor, std::optional<std::uint64_t> min_drain_ms) {
  const std::uint64_t minimum = min_drain_ms.value_or(kDefaultMinDrainMs);
  // Dividing by zero would give an endless drain time.
  if (baud_rate == 0) return minimum;
  const double factor = drain_factor ? static_cast<double>(*drain_factor) : kDefaultDrainFactor;
  const double line_ms = static_cast<double>(document_len + cut_len) * 10.0 * 1000.0 / baud_rate;
  const double t = std::ceil(factor * line_ms);
  std::uint64_t count = 0;
  if (std::isnan(t) || t <= 0) {
    count = 0;
  } else if (t >= 18446744073709551616.0) {  // 2^64
    // Converting a double this large to uint64 is undefined, so it saturates.
    count = std::numeric_limits<std::uint64_t>::max();
  } else {
    count = static_cast<std::uint64_t>(t);
  }
  return std::max(count, minimum);
}

std::uint64_t job_timeout_ms(std::uint64_t drain_ms) {
  // Compares before adding, because the sum could wrap around to a tiny time-out.
  const std::uint64_t with_margin = drain_ms > std::numeric_limits<std::uint64_t>::max() - kJobTimeoutMarginMs
                                        ? std::numeric_limits<std::uint64_t>::max()
                                        : drain_ms + kJobTimeoutMarginMs;
  return std::clamp(with_margin, kMinJobTimeoutMs, kMaxJobTimeoutMs);
}

PrinterEntry with_checked_drain_settings(PrinterEntry printer) {
  if (printer.drain_factor) {
    const float factor = *printer.drain_factor;
    if (!std::isfinite(factor) || factor < 0) {
      // An unusable factor falls back to the default, whereas drain_time_ms itself would count a
      // negative one as 0.
      printer.drain_factor.reset();
    } else {
      printer.drain_factor = std::min(factor, kMaxDrainFactor);
    }
  }
  if (printer.min_drain_ms) printer.min_drain_ms = std::min(*printer.min_drain_ms, kMaxMinDrainMs);
  return printer;
}

}  // namespace hardware::printer
