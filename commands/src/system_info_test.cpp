/*
 * Checks the system report at two levels. The first tests call the formatting and gathering
 * functions directly with made-up facts and times, where exact values can be required. The later
 * ones start the command runner with a fixed clock and read the report of the real machine, so
 * they check mainly its shape, its types and how its values relate.
 */
#include "commands/system_info.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "piped_process.h"

namespace {

using nlohmann::json;
using namespace std::chrono;

// The parse result is dereferenced unchecked, so only valid RFC 3339 literals may be passed.
platform::Clock::time_point at(const char* rfc3339) { return *platform::parse_rfc3339(rfc3339); }

// The fraction takes 0, 3, 6 or 9 digits, whichever is the fewest that loses nothing: .120 keeps
// its three digits and .000450 needs six. Offsets are converted, so 10:00 at +09:00 becomes 01:00.
TEST(CollectedAt, IsUtcWithTheShortestExactFraction) {
  struct Case {
    platform::Clock::time_point moment;
    const char* text;
  } cases[] = {
      {at("2026-12-16T10:00:00+09:00"), "2026-12-16T01:00:00+00:00"},
      {at("1970-01-01T00:00:00Z"), "1970-01-01T00:00:00+00:00"},
      {at("2026-03-05T07:08:09.120Z"), "2026-03-05T07:08:09.120+00:00"},
      {at("2026-03-05T07:08:09.000450Z"), "2026-03-05T07:08:09.000450+00:00"},
      {at("2026-03-05T07:08:09.000000007Z"), "2026-03-05T07:08:09.000000007+00:00"},
      {at("2026-12-31T23:59:59.999999999Z"), "2026-12-31T23:59:59.999999999+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::format_collected_at(c.moment), c.text);
  // One millisecond before the epoch is already refused; the epoch itself is accepted in the table
  // above.
  EXPECT_THROW(commands::format_collected_at(at("1969-12-31T23:59:59.999Z")), std::runtime_error);
}

// The made-up facts sit on the edges of the rules, and the facts left unset, such as ubr and
// account, must show up as null.
TEST(SystemInfoReport, AppliesTheTextNumberAndAbsenceRules) {
  platform::SystemFacts facts;
  facts.platform = "linux";
  facts.product_name = "  Debian GNU/Linux 12 (bookworm)\t";
  facts.display_version = " \u3000 ";  // Unicode spaces only
  // Longer than the 128 characters a text may keep, so 72 of them are dropped.
  facts.build = std::string(200, 'b');
  facts.os_arch = "x64";
  facts.app_arch = "x64";
  facts.logical_cores = 4;
  // The limit falls between the two Hangul characters, each three bytes long. Counting bytes
  // instead of characters would cut inside the first one.
  facts.cpu_name = std::string(127, 'c') + "한글";  // 129 characters
  // One millisecond short of a minute, so the report says 0 minutes.
  facts.uptime_ms = 59999;
  // The 5 extra bytes vanish and the total is 3; the available memory is one byte short of a whole
  // unit and becomes 0.
  facts.memory = platform::MemoryFacts{(3ull << 20) + 5, (1ull << 20) - 1};
  // 10 * 2^30 bytes are 10240 units of 2^20, and 2^19 bytes are half a unit, reported as 0.
  facts.disks = {{"/", 10ull << 30, 1ull << 19}};
  facts.auto_admin_logon = " 1 ";
  const json report = commands::gather_system_info(facts, at("2026-01-02T03:04:05Z"));

  json expected = json::parse(R"json({
    "account": null,
    "auto_login": {"enabled": true},
    "collected_at": "2026-01-02T03:04:05+00:00",
    "disks": [{"free_mb": 0, "root": "/", "total_mb": 10240}],
    "memory": {"available_mb": 0, "total_mb": 3},
    "os": {"app_arch": "x64", "display_version": null, "logical_cores": 4, "os_arch": "x64", "platform": "linux",
           "product_name": "Debian GNU/Linux 12 (bookworm)", "ubr": null, "uptime_minutes": 0},
    "schema": 1,
    "uac": {"consent_prompt_admin": null, "enable_lua": null, "prompt_on_secure_desktop": null}
  })json");
  expected["os"]["build"] = std::string(128, 'b');
  expected["os"]["cpu_name"] = std::string(127, 'c') + "한";
  // The texts are compared because equality of JSON values treats 3 and 3.0 as the same; the dump
  // tells them apart.
  EXPECT_EQ(report.dump(), expected.dump());

  struct Logon {
    std::optional<std::string> value;
    json enabled;
  } logons[] = {{"1", true}, {"0", false}, {"yes", false}, {"  ", nullptr}, {std::nullopt, nullptr}};
  for (const auto& l : logons) {
    facts.auto_admin_logon = l.value;
    // Exactly one minute, the other side of the 59999 ms edge tested above.
    facts.uptime_ms = 60000;
    const json r = commands::gather_system_info(facts, at("2026-01-02T03:04:05Z"));
    EXPECT_EQ(r["auto_login"]["enabled"], l.enabled) << l.value.value_or("<absent>");
    EXPECT_EQ(r["os"]["uptime_minutes"], 1);
  }
}

// Passes options such as --now to the runner, sends one call and closes the input before reading,
// so that the runner can see the end of its input and finish.
std::string run_pos_invoke(const std::vector<std::string>& options, const std::string& input) {
  testkit::PipedProcess runner(MIRELUND_BIN_DIR "/pos_invoke", options);
  runner.write_line(input);
  runner.close_input();
  return runner.read_all();
}

TEST(CollectSystemInfo, AnswersTheWholeReportOfThisComputer) {
  const std::string line = run_pos_invoke({"--now", "2026-12-16T10:00:00.250+09:00"}, R"({"cmd":"collect_system_info"})");
  // The parsed value is a temporary that is not const, so a missing "ok" reads as null. An error
  // answer then fails the next assertion, which prints the line.
  const json report = json::parse(line)["ok"];
  ASSERT_TRUE(report.is_object()) << line;
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  // The object iterates its keys in sorted order, which is why the expected list is alphabetical.
  // It is compared whole, so an extra key fails as well as a missing one.
  EXPECT_EQ(keys, (std::vector<std::string>{"account", "auto_login", "collected_at", "disks", "memory", "os",
                                            "schema", "uac"}));
  EXPECT_EQ(report["schema"], 1);
  EXPECT_EQ(report["collected_at"], "2026-12-16T01:00:00.250+00:00");
  const json& os = report["os"];
  for (const char* key : {"platform", "product_name", "display_version", "build", "ubr", "os_arch", "app_arch",
                          "logical_cores", "cpu_name", "uptime_minutes"}) {
    EXPECT_TRUE(os.contains(key)) << key;
  }
  EXPECT_EQ(os["platform"], "linux");
  EXPECT_TRUE(os["logical_cores"].is_number_unsigned() && os["logical_cores"] > 0);
  EXPECT_TRUE(os["uptime_minutes"].is_number_unsigned());
  EXPECT_TRUE(report["memory"]["total_mb"].is_number_unsigned());
  // Free or available amounts are held only against their totals, since the true figures differ
  // between machines.
  EXPECT_GE(report["memory"]["total_mb"], report["memory"]["available_mb"]);
  for (const json& disk : report["disks"]) {
    EXPECT_TRUE(disk["root"].is_string());
    EXPECT_GE(disk["total_mb"], disk["free_mb"]);
  }
  EXPECT_TRUE(report["account"]["is_elevated"].is_boolean());
  EXPECT_EQ(report["account"]["elevation_type"], nullptr);
  // On Linux these settings have no value, yet their keys must still be present.
  EXPECT_EQ(report["uac"], json::parse(R"({"consent_prompt_admin":null,"enable_lua":null,"prompt_on_secure_desktop":null})"));
  EXPECT_EQ(report["auto_login"], json::parse(R"({"enabled":null})"));
}

// The clock's exception must come back as an error answer for this call, with the runner still
// able to write it.
TEST(CollectSystemInfo, AClockBefore1970FailsTheTaskInsteadOfCrashing) {
  const json answer = json::parse(run_pos_invoke({"--now", "1969-07-20T20:17:40Z"}, R"({"cmd":"collect_system_info"})"));
  // Stops the test here if there is no error, because the lines below read "err" from a const
  // object, which requires the key to exist.
  ASSERT_TRUE(answer.contains("err")) << answer;
  // Only the start and the end of the message are fixed; the part between them is left open.
  EXPECT_TRUE(answer["err"].get<std::string>().starts_with("task ")) << answer;
  EXPECT_TRUE(answer["err"].get<std::string>().ends_with(R"( panicked with message "system time before Unix epoch")"))
      << answer;
}

}  // namespace
