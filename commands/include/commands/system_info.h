#pragma once
// collect_system_info: a snapshot of the computer that the web interface
// stores as the POS computer's status. Every object of the report lists its
// keys in ascending order, and every key is always present: a fact that
// cannot be read is null (a disk that cannot be read is left out).

#include <nlohmann/json.hpp>
#include <string>

#include "commands/command_table.h"
#include "platform/clock.h"
#include "platform/system_facts.h"

namespace commands {

// "2026-12-16T01:00:00+00:00", with ".mmm", ".uuuuuu" or ".nnnnnnnnn" when
// the second has a fraction. A moment before 1970 throws: the collection
// fails rather than report a wrong time.
std::string format_collected_at(platform::Clock::time_point at);

// The report for `facts` collected at `at`.
nlohmann::json gather_system_info(const platform::SystemFacts& facts, platform::Clock::time_point at);

void register_system_info_command(CommandTable& table);

}  // namespace commands
