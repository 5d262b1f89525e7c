#pragma once
// What the journal tests share besides the private folders of testkit.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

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

}  // namespace terminal_wal_test
