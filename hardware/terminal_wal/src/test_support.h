#pragma once
// What the journal tests share besides the private folders of testkit.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "journal_store.h"
#include "testkit/temp_home.h"
#include "wal_line.h"

namespace terminal_wal_test {

using testkit::append_text;
using testkit::lines_of;
using testkit::read_text;
using testkit::TempHome;
using testkit::write_text;

// A journal line for `scope` that this user cannot read back: its payload was
// protected under another scope, as if by another user.
inline std::string unreadable_line(std::string_view scope, const nlohmann::json& payload) {
  auto line = nlohmann::json::parse(
      hardware::terminal_wal::build_wal_line("other", payload, platform::Clock::system().now()).value());
  line["scope"] = scope;
  return line.dump();
}

// What the journal answers for the scope: a sequence number, "null", or the error.
inline std::string live_value(const std::filesystem::path& journal, const std::string& scope) {
  auto record = hardware::terminal_wal::read_journal_records(journal, scope);
  if (!record) return "error: " + record.error();
  return *record ? std::to_string((**record)["seq"].get<long long>()) : "null";
}

// The counts over the runs of the crash writer (crash_writer.cpp).
struct CutRuns {
  int acks = 0;
  int compactions = 0;
  int cut_mid_operation = 0;
};

// Reads the "begin"/"ack" lines of a crash writer that was ended, takes every
// record it acknowledged into `acknowledged` (scope -> value, "null" when
// empty), and checks that each scope reads back as acknowledged. The
// operation under way at the end may or may not have landed.
inline ::testing::AssertionResult check_cut_run(const std::filesystem::path& journal,
                                                const std::vector<std::string>& scopes, const std::string& output,
                                                std::map<std::string, std::string>& acknowledged, CutRuns& counts) {
  std::optional<std::pair<std::string, std::string>> in_flight;
  std::istringstream lines(output);
  for (std::string word, scope, value; lines >> word >> scope >> value;) {
    if (word == "begin") {
      in_flight.emplace(scope, value);
      continue;
    }
    in_flight.reset();
    ++counts.acks;
    if (scope == "compact") {
      ++counts.compactions;
    } else {
      acknowledged[scope] = value;
    }
  }
  counts.cut_mid_operation += in_flight.has_value();
  for (const auto& scope : scopes) {
    const std::string live = live_value(journal, scope);
    if (in_flight && in_flight->first == scope && live == in_flight->second) {
      acknowledged[scope] = live;
      continue;
    }
    if (live != acknowledged[scope]) {
      return ::testing::AssertionFailure() << "scope " << scope << " reads " << live << ", acknowledged "
                                           << acknowledged[scope];
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace terminal_wal_test
