#pragma once
// How long a print job may take: the printer needs the document's time on
// the line (ten bits a byte) times a safety factor to drain, and a job is
// given that plus a margin, within fixed bounds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hardware/printer/records/printer_config.h"

namespace hardware::printer {

inline constexpr double kDefaultDrainFactor = 2.5;
inline constexpr std::uint64_t kDefaultMinDrainMs = 1200;
inline constexpr std::uint64_t kJobTimeoutMarginMs = 8500;
inline constexpr std::uint64_t kMinJobTimeoutMs = 12000;
inline constexpr std::uint64_t kMaxJobTimeoutMs = 25000;

// The paper cut sent after each document, by the printer's cut mode
// (ASCII case-insensitive): absent or "both" GS V 1 + ESC i, "legacy" ESC i,
// anything else GS V 1.
std::string_view cut_bytes(const std::optional<std::string>& cut_mode);
std::size_t cut_command_len(const std::optional<std::string>& cut_mode);

// max(min_drain_ms, ceil(factor × (bytes × 10 × 1000 ÷ baud))) in
// milliseconds, where bytes is the document plus its cut; the minimum alone
// at baud 0.
std::uint64_t drain_time_ms(std::size_t document_len, std::size_t cut_len, std::uint32_t baud_rate,
                            std::optional<float> drain_factor, std::optional<std::uint64_t> min_drain_ms);

// The drain time plus the margin, kept within 12 to 25 seconds.
std::uint64_t job_timeout_ms(std::uint64_t drain_ms);

// The drain settings a printer is saved with. A longer minimum could never be
// waited within the longest job time-out, and a larger factor only makes
// every job wait to its time-out; a factor that is not a number, infinite or
// negative means nothing, so the default stands in for it.
inline constexpr float kMaxDrainFactor = 10.0f;
inline constexpr std::uint64_t kMaxMinDrainMs = kMaxJobTimeoutMs - kJobTimeoutMarginMs;
// `printer` with its drain settings brought within those bounds.
PrinterEntry with_checked_drain_settings(PrinterEntry printer);

}  // namespace hardware::printer
