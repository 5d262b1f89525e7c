#include "version.h"

#include <gtest/gtest.h>

namespace app_updater {
namespace {

struct Case {
  const char* candidate;
  const char* current;
  bool newer;
};

void PrintTo(const Case& c, std::ostream* out) { *out << '"' << c.candidate << "\" vs \"" << c.current << '"'; }

class NewerVersion : public ::testing::TestWithParam<Case> {};

TEST_P(NewerVersion, OnlyAStrictlyGreaterVersionIsNewer) {
  EXPECT_EQ(is_newer_version(GetParam().candidate, GetParam().current), GetParam().newer)
      << GetParam().candidate << " vs " << GetParam().current;
}

INSTANTIATE_TEST_SUITE_P(Versions, NewerVersion,
                         ::testing::Values(Case{"0.2.261", "0.2.260", true}, Case{"0.2.260", "0.2.260", false},
                                           Case{"0.2.259", "0.2.260", false}, Case{"0.10.0", "0.9.99", true},
                                           Case{"1.0", "0.99.999", true}, Case{"0.2.260.1", "0.2.260", true},
                                           Case{"0.2", "0.2.0", false}, Case{"v0.2.261", "0.2.260", true},
                                           Case{"0.2.261-beta", "0.2.260", false}, Case{"", "0.2.260", false},
                                           Case{"0..1", "0.0.0", false}, Case{"0.2.261", "", false},
                                           Case{"99999999999.0", "0.2.260", false}));

}  // namespace
}  // namespace app_updater
