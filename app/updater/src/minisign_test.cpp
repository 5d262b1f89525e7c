#include "minisign.h"

#include <gtest/gtest.h>

#include "update_testkit.h"

namespace app_updater {
namespace {

using update_testkit::SigningKey;

constexpr char kPackageBytes[] = "the new program\0\x01\x02 with bytes of every kind";
const std::string kPackage(kPackageBytes, sizeof kPackageBytes - 1);

TEST(Minisign, ASignatureOverTheFileOrItsHashHolds) {
  const SigningKey signer;
  auto key = parse_public_key(signer.public_key_setting());
  ASSERT_TRUE(key) << key.error();
  for (auto mode : {SigningKey::Mode::hashed, SigningKey::Mode::whole_file}) {
    EXPECT_TRUE(verify_signature(*key, kPackage, signer.sign(kPackage, mode)));
  }
  // Line ends written by another system.
  std::string crlf;
  for (char c : signer.sign(kPackage)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_TRUE(verify_signature(*key, kPackage, crlf));
}

TEST(Minisign, WhatWasNotSignedByTheKeyIsRefused) {
  const SigningKey signer;
  const SigningKey stranger;
  const auto key = parse_public_key(signer.public_key_setting()).value();
  std::string tampered = kPackage;
  tampered[3] ^= 1;

  std::string swapped_comment = signer.sign(kPackage);
  swapped_comment.replace(swapped_comment.find("timestamp:"), 10, "timestamp:9");

  const struct {
    const char* what;
    std::string message;
    std::string signature;
    std::string refusal;
  } cases[] = {
      {"tampered file", tampered, signer.sign(kPackage), "the signature does not match the file"},
      {"tampered file, whole-file mode", tampered, signer.sign(kPackage, SigningKey::Mode::whole_file),
       "the signature does not match the file"},
      {"another key", kPackage, stranger.sign(kPackage), "signed with another key"},
      {"changed trusted comment", kPackage, swapped_comment, "the trusted comment's signature does not hold"},
      {"no signature", kPackage, "", "not a minisign signature"},
      {"garbage", kPackage, "untrusted comment: x\n!!!\ntrusted comment: y\nzz\n", "not a minisign signature"},
  };
  for (const auto& c : cases) {
    auto verified = verify_signature(key, c.message, c.signature);
    ASSERT_FALSE(verified) << c.what;
    EXPECT_EQ(verified.error(), c.refusal) << c.what;
  }
}

TEST(Minisign, AKeySettingThatIsNoPublicKeyFileIsRefused) {
  for (const char* setting : {"", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK" /* only the comment */,
                              "aGVsbG8KUldRPQo=" /* no comment line */}) {
    EXPECT_FALSE(parse_public_key(setting)) << setting;
  }
}

}  // namespace
}  // namespace app_updater
