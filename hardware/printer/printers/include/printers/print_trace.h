#pragma once
// The kitchen print trace: the web interface's print queue records what
// happens to its requests, one JSON line per record, for diagnosis only.
// Nothing reads it back, and a failure to write it is logged, never answered.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace hardware::print_trace {

// A trace of this size or more is moved to "kitchen_print_trace.1.jsonl"
// before the next record, so the two files stay near twice this size.
inline constexpr std::uintmax_t kRotateAtBytes = 5 * 1024 * 1024;

// Appends `record` to "kitchen_print_trace.jsonl" in `data_dir`, stamped
// "logged_at" with `now`. A record that is not an object stands under "value".
void append_print_trace(const platform::Result<std::filesystem::path>& data_dir, const nlohmann::json& record,
                        platform::Clock::time_point now);

// append_print_trace: [app]; `record` any JSON value; always answers null.
void register_print_trace_command(commands::CommandTable& table);

}  // namespace hardware::print_trace
