#pragma once
// The transaction log: one JSON line per operation of the terminal link in
// "kicc_transactions.jsonl" in the application data folder, each line on disk
// before the call returns. An audit trail: never read, never rotated. Card
// numbers, approval numbers, transaction ids and the agent's raw reply never
// reach it in the clear. A failure to log is written to standard error and
// never reaches the caller.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "commands/application.h"
#include "platform/clock.h"

namespace hardware::kicc_log {

inline constexpr std::string_view kLogFileName = "kicc_transactions.jsonl";

// Appends `entry` (normally a payment result as a generic value), redacted,
// with `kind`, `payment_method`, `amount`, `ts` and, when the entry holds the
// agent's reply, `response_diagnostics`.
void append_kicc_log(commands::Application& app, std::string_view kind, std::string_view payment_method,
                     std::uint32_t amount, nlohmann::json entry);

// The line that append_kicc_log writes, before serialisation.
nlohmann::json kicc_log_line(nlohmann::json entry, std::string_view kind, std::string_view payment_method,
                             std::uint32_t amount, platform::Clock::time_point now);

// Removes raw vendor data and masks sensitive values at any depth, in place.
void redact_sensitive_keys(nlohmann::json& value);

// {"length": characters as stored, "present": not blank} for one reply field.
nlohmann::json mask_presence_length(const nlohmann::json& raw_response, std::string_view key);

}  // namespace hardware::kicc_log
