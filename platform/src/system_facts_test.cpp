/*
 * Checks the mapping of machine names with a table of 64-bit and 32-bit names, a versioned arm
 * name and names that stay unknown.
 */
#include "platform/system_facts.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemFacts, NamesArchitecturesAsTheReportDoes) {
  struct Case {
    const char* machine;
    const char* name;
  } cases[] = {{"x86_64", "x64"}, {"i686", "x86"}, {"i386", "x86"},     {"aarch64", "arm64"},
               {"armv7l", "arm"}, {"ia64", "unknown"}, {"riscv64", "unknown"}, {"", "unknown"}};
  for (const auto& c : cases) EXPECT_EQ(platform::architecture_name(c.machine), c.name) << c.machine;
}

}  // namespace
