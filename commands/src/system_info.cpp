/*
 * Turns the raw facts that the platform layer reads about a computer into the JSON report answered
 * by the collect_system_info command. The registered handler takes the time from the shared clock,
 * reads the facts and passes both to gather_system_info, which does no reading of its own and can
 * be run on made-up facts. Facts that are absent stay in the report as null, so its set of keys
 * does not depend on the machine. A time before 1970 throws out of the handler instead of giving a
 * report.
 */
#include "commands/system_info.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "platform/text.h"

namespace commands {
namespace {

using nlohmann::json;

// Texts are trimmed, empty ones are null, and at most 128 characters are kept.
json report_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  // Trimming comes before the empty check, so a text of spaces alone also becomes null.
  std::string trimmed = platform::trim_unicode_space(*text);
  if (trimmed.empty()) return nullptr;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so any other byte starts a character.
    // Cutting where the 129th character starts never splits one: after 127 ASCII letters and one
    // three-byte character the cut falls at byte 130.
    const bool starts_character = (static_cast<unsigned char>(trimmed[i]) & 0xC0) != 0x80;
    if (starts_character && ++characters > 128) {
      trimmed.resize(i);
      break;
    }
  }
  return trimmed;
}

template <class T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// Rounds down to whole units of 2^20 bytes: 1048575 bytes give 0.
std::uint64_t mebibytes(std::uint64_t bytes) { return bytes >> 20; }

}  // namespace

std::string format_collected_at(platform::Clock::time_point at) {
  if (at < platform::Clock::time_point{}) throw std::runtime_error("system time before Unix epoch");
  return platform::format_rfc3339_utc(at);
}

json gather_system_info(const platform::SystemFacts& facts, platform::Clock::time_point at) {
  json report = json::object();
  report["schema"] = 1;
  report["collected_at"] = format_collected_at(at);
  report["os"] = {
      {"platform", facts.platform},
      {"product_name", report_text(facts.product_name)},
      {"display_version", report_text(facts.display_version)},
      {"build", report_text(facts.build)},
      {"ubr", or_null(facts.ubr)},
      {"os_arch", facts.os_arch},
      {"app_arch", facts.app_arch},
      {"logical_cores", facts.logical_cores},
      {"cpu_name", report_text(facts.cpu_name)},
      {"uptime_minutes", facts.uptime_ms / 60000},
  };
  report["memory"] = facts.memory ? json{{"total_mb", mebibytes(facts.memory->total_bytes)},
                                         {"available_mb", mebibytes(facts.memory->available_bytes)}}
                                  : json(nullptr);
  // Created as an array before the loop so that a computer without disks reports [] and not null.
  report["disks"] = json::array();
  for (const auto& disk : facts.disks) {
    report["disks"].push_back(
        {{"root", disk.root}, {"total_mb", mebibytes(disk.total_bytes)}, {"free_mb", mebibytes(disk.free_bytes)}});
  }
  report["account"] = facts.account ? json{{"is_admin", or_null(facts.account->is_admin)},
                                           {"is_elevated", or_null(facts.account->is_elevated)},
                                           {"elevation_type", or_null(facts.account->elevation_type)}}
                                    : json(nullptr);
  report["uac"] = {
      {"enable_lua", or_null(facts.uac_enable_lua)},
      {"consent_prompt_admin", or_null(facts.uac_consent_prompt_admin)},
      {"prompt_on_secure_desktop", or_null(facts.uac_prompt_on_secure_desktop)},
  };
  // Three outcomes: null when the text is absent or blank, true for exactly "1" after trimming,
  // and false for anything else, such as "0" or "yes".
  const json logon = report_text(facts.auto_admin_logon);
  report["auto_login"] = {{"enabled", logon.is_null() ? json(nullptr) : json(logon == "1")}};
  return report;
}

void register_system_info_command(CommandTable& table) {
  // System calls block, so the work runs on the blocking pool.
  table.add_spawned_blocking("collect_system_info", [](CallArgs& args) {
    const platform::Clock::time_point at = args.state<platform::Clock>().now();
    return Answer::success(gather_system_info(platform::read_system_facts(), at));
  });
}

}  // namespace commands
