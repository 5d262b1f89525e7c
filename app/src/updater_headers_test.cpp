#include <gtest/gtest.h>

#include "app/run.h"

namespace app {
namespace {

TEST(UpdaterRequestHeaders, TokenThenAcceptInThatOrder) {
  auto headers = updater_request_headers("ghp_0123456789abcdefghijABCDEFGHIJ012345");
  ASSERT_TRUE(headers);
  ASSERT_EQ(headers->size(), 2u);
  EXPECT_EQ((*headers)[0], Header("Authorization", "token ghp_0123456789abcdefghijABCDEFGHIJ012345"));
  EXPECT_EQ((*headers)[1], Header("Accept", "application/octet-stream"));
}

TEST(UpdaterRequestHeaders, NoTokenNoAuthorization) {
  for (const auto& token : {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto headers = updater_request_headers(token);
    ASSERT_TRUE(headers);
    ASSERT_EQ(headers->size(), 1u);
    EXPECT_EQ((*headers)[0].first, "Accept");
  }
}

TEST(UpdaterRequestHeaders, ATokenThatWouldSplitTheRequestStopsTheProgram) {
  for (const char* token : {"abc\r\nX-Injected: 1", "abc\n", "ab\x7f", "토큰"}) {
    auto headers = updater_request_headers(std::string(token));
    ASSERT_FALSE(headers) << token;
    EXPECT_EQ(headers.error(), "failed to set updater auth header");
  }
}

}  // namespace
}  // namespace app
