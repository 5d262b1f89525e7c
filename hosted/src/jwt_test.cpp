/*
 * Checks tokens, base64url and UUIDs through the public functions alone. Tokens are verified at a
 * time passed in as a number, so the results do not depend on the clock.
 */
#include "jwt.h"

#include <gtest/gtest.h>

namespace hosted {
namespace {

const std::string kSecret = "0123456789abcdef0123456789abcdef";

TEST(Jwt, SignedClaimsComeBackWhileTheTokenLives) {
  const auto token = sign_token({{"sub", "u1"}, {"role", "authenticated"}, {"exp", 1000}}, kSecret);
  auto verified = verify_token(token, kSecret, 999);
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(verified));
  EXPECT_EQ(std::get<nlohmann::json>(verified)["sub"], "u1");
}

TEST(Jwt, RefusesEveryTokenThatDoesNotHold) {
  const auto good = sign_token({{"exp", 1000}}, kSecret);
  const auto header = good.substr(0, good.find('.'));
  struct Case {
    const char* what;
    std::string token;
    std::int64_t now;
    TokenProblem problem;
  };
  // The expected problems rely on the order of checks in verify_token: the row without expiry
  // carries a good signature and fails on its claims, while the row with alg none is refused at
  // its header, before its empty signature is compared.
  const Case cases[] = {
      {"expired at the second", good, 1000, TokenProblem::expired},
      {"another secret", sign_token({{"exp", 1000}}, std::string(32, 'x')), 1, TokenProblem::bad_signature},
      {"claims changed after signing",
       header + "." + base64url_encode(R"({"exp":99999})") + good.substr(good.rfind('.')), 1,
       TokenProblem::bad_signature},
      {"no expiry", sign_token({{"sub", "u1"}}, kSecret), 1, TokenProblem::malformed},
      {"two parts", header + ".e30", 1, TokenProblem::malformed},
      {"not base64url", "a.b*c.d", 1, TokenProblem::malformed},
      {"another algorithm",
       base64url_encode(R"({"alg":"none"})") + "." + base64url_encode(R"({"exp":1000})") + ".", 1,
       TokenProblem::malformed},
  };
  for (const auto& c : cases) {
    auto verified = verify_token(c.token, kSecret, c.now);
    ASSERT_TRUE(std::holds_alternative<TokenProblem>(verified)) << c.what;
    EXPECT_EQ(std::get<TokenProblem>(verified), c.problem) << c.what;
  }
}

// 256 bytes are 2048 bits, or 341 groups of six with two left over, so the zero fill of the last
// character is tested too.
TEST(Jwt, Base64UrlRoundTripsEveryByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  std::string back;
  ASSERT_TRUE(base64url_decode(base64url_encode(bytes), back));
  EXPECT_EQ(back, bytes);
}

TEST(Jwt, RandomUuidsAreVersionFour) {
  const auto id = random_uuid();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  // The variant digit, at 16 in the bare hex, stands at 19 behind three dashes.
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  EXPECT_NE(random_uuid(), id);
}

}  // namespace
}  // namespace hosted
