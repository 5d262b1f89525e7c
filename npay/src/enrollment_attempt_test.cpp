/*
 * Exercises the attempt reader through real files in a temporary home, from protected bytes on
 * disk to the operation id or error that comes back. The builders v1, recovery and v2 assemble
 * JSON text by hand, so that tests can produce malformed, repeated or mistyped members. The
 * fixture's protect() then seals that text into the attempt file and read() reduces the result to
 * one comparable string. Other tests damage the file or its key, probe the size limit, and run a
 * separate program that writes the file.
 */
#include "enrollment_attempt.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "testkit/temp_home.h"

namespace {

namespace fs = std::filesystem;
using testkit::read_text;
using testkit::write_text;

// Both values are in accepted form, so a case built from them fails only for what it changes.
const std::string kOperation = "0f0f0f0f-1111-4222-8333-444444444444";
const std::string kHash = std::string(64, 'a');

class EnrollmentAttempt : public testkit::TempHome {
 protected:
  // The name is spelled out instead of taken from the header's constant, so changing that constant
  // makes these tests fail.
  fs::path file() const { return data_dir() / "npay-checkpoint-enrollment-attempt-v1.dpapi"; }

  // Writes `plain` protected as the readers expect (or with `entropy`).
  void protect(const std::string& plain, std::string_view entropy = npay::kEnrollmentAttemptEntropy) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    auto blob = platform::protect_for_current_user(plain, entropy);
    ASSERT_TRUE(blob) << blob.error();
    write_text(file(), std::string(blob->begin(), blob->end()));
  }

  // "none", the attempt's operation id, or the error.
  std::string read() const {
    auto attempt = npay::read_enrollment_attempt(data_dir());
    if (!attempt) return "error: " + attempt.error();
    return *attempt ? (*attempt)->operationId : "none";
  }
};

// `extra` goes in right after the closing quote of requestHash, so it must bring its own leading
// comma, as in ,"note":"x".
std::string v1(const std::string& extra = "") {
  return R"({"version":1,"operationId":")" + kOperation + R"(","requestHash":")" + kHash + "\"" + extra + "}";
}

// `operation_id` is raw JSON and carries its own quotes, which lets recovery("7") put a number
// there; `hash` is bare text that gets its quotes here. The candidate's version 9 shows that this
// number need not match the attempt's.
std::string recovery(const std::string& operation_id = "\"" + kOperation + "\"", const std::string& hash = kHash) {
  return R"({"version":9,"enrollment_request":{"operation_id":)" + operation_id + R"(,"other":[1]},"request_hash":")" +
         hash + R"(","session_binding":"b"})";
}

// `recovery_json` is inserted as it stands, so v2("null") gives a version 2 attempt without a
// candidate.
std::string v2(const std::string& recovery_json) {
  return R"({"recovery":)" + recovery_json + R"(,"version":2,"operationId":")" + kOperation + R"(","requestHash":")" +
         kHash + "\"}";
}

// The accepted cases come first, then the refused ones. The Hangul syllable takes three bytes in
// UTF-8, so 62 letters and the syllable make 65 bytes and are refused, while 61 make exactly 64
// and pass. Versions written 1.0 or 1e0 are refused although they equal 1, and 256 does not fit
// the candidate's one-byte version.
TEST_F(EnrollmentAttempt, JudgesThePlainTextStrictly) {
  const std::string uncertain = "error: CONNECT_CHECKPOINT_ENROLLMENT_UNCERTAIN";
  struct Case {
    std::string plain;
    std::string expected;
  } cases[] = {
      {v1(), kOperation},
      {v1(R"(,"recovery":null)"), kOperation},
      {v1() + " \r\n\t ", kOperation},
      {v2(recovery()), kOperation},
      {R"([null,1,")" + kOperation + R"(",")" + kHash + "\"]", kOperation},
      {R"([[9,{"operation_id":")" + kOperation + R"("},")" + kHash + R"(","b"],2,")" + kOperation + R"(",")" + kHash +
           "\"]",
       kOperation},
      // Anything may stand in the hash, as long as it is 64 bytes.
      {R"({"version":1,"operationId":")" + kOperation + R"(","requestHash":")" + std::string(62, 'Z') + "가\"}",
       uncertain},
      {R"({"version":1,"operationId":")" + kOperation + R"(","requestHash":")" + std::string(61, 'Z') + "가\"}",
       kOperation},
      // A member named twice inside the request is not the attempt's business.
      {v2(R"({"version":9,"enrollment_request":{"operation_id":")" + kOperation + R"(","x":1,"x":2},"request_hash":")" +
          kHash + R"(","session_binding":"b"})"),
       kOperation},

      {v1(R"(,"recovery":)" + recovery()), uncertain},
      {v2("null"), uncertain},
      {R"({"version":2,"operationId":")" + kOperation + R"(","requestHash":")" + kHash + "\"}", uncertain},
      {v2(recovery("\"" + kOperation + "\"", std::string(64, 'A'))), uncertain},
      {v2(recovery("7")), uncertain},
      {v2(R"({"version":9,"enrollment_request":{},"request_hash":")" + kHash + R"(","session_binding":"b"})"),
       uncertain},
      {v2(R"({"version":9,"enrollment_request":[],"request_hash":")" + kHash + R"(","session_binding":"b"})"),
       uncertain},
      {v2(R"({"version":9,"enrollment_request":{"operation_id":")" + kOperation + R"("},"request_hash":")" + kHash +
          R"("})"),
       uncertain},
      {v2(R"({"version":256,"enrollment_request":{"operation_id":")" + kOperation + R"("},"request_hash":")" + kHash +
          R"(","session_binding":"b"})"),
       uncertain},
      {R"({"version":3,"operationId":")" + kOperation + R"(","requestHash":")" + kHash + "\"}", uncertain},
      {R"({"version":0,"operationId":")" + kOperation + R"(","requestHash":")" + kHash + "\"}", uncertain},
      {R"({"version":1.0,"operationId":")" + kOperation + R"(","requestHash":")" + kHash + "\"}", uncertain},
      {R"({"version":1e0,"operationId":")" + kOperation + R"(","requestHash":")" + kHash + "\"}", uncertain},
      {R"({"version":"1","operationId":")" + kOperation + R"(","requestHash":")" + kHash + "\"}", uncertain},
      {R"({"version":1,"operationId":"0F0F0F0F-1111-4222-8333-444444444444","requestHash":")" + kHash + "\"}",
       uncertain},
      {R"({"version":1,"operationId":")" + kOperation + R"(","requestHash":")" + std::string(63, 'a') + "\"}",
       uncertain},
      {R"({"version":1,"operationId":")" + kOperation + R"(","requestHash":")" + std::string(65, 'a') + "\"}",
       uncertain},
      {v1(R"(,"note":"x")"), uncertain},
      {v1(R"(,"version":1)"), uncertain},
      {v2(R"({"version":9,"version":9,"enrollment_request":{"operation_id":")" + kOperation +
          R"("},"request_hash":")" + kHash + R"(","session_binding":"b"})"),
       uncertain},
      {v2(R"({"Version":9,"enrollment_request":{"operation_id":")" + kOperation + R"("},"request_hash":")" + kHash +
          R"(","session_binding":"b"})"),
       uncertain},
      {R"([null,1,")" + kOperation + "\"]", uncertain},
      {R"([null,1,")" + kOperation + R"(",")" + kHash + R"(",5])", uncertain},
      {v1() + " x", uncertain},
      {"\xEF\xBB\xBF" + v1(), uncertain},
      {v1() + v1(), uncertain},
      {"", uncertain},
      {"null", uncertain},
  };
  // Each round overwrites the same file, and the plain text is printed on failure to tell which
  // case it was.
  for (const auto& c : cases) {
    protect(c.plain);
    EXPECT_EQ(read(), c.expected) << c.plain;
  }
}

// Covers the home as it starts and then an existing data folder without the file. The last check
// makes sure that reading did not create one.
TEST_F(EnrollmentAttempt, NoFileOrFolderIsNoAttempt) {
  EXPECT_EQ(read(), "none");
  fs::create_directories(data_dir());
  EXPECT_EQ(read(), "none");
  EXPECT_FALSE(fs::exists(file()));
}

// The steps build on each other: each changes the file or the key left by the one before, so their
// order matters.
TEST_F(EnrollmentAttempt, RefusesFilesItCannotUse) {
  const std::string uncertain = "error: CONNECT_CHECKPOINT_ENROLLMENT_UNCERTAIN";
  write_text(file(), "");
  EXPECT_EQ(read(), uncertain) << "empty";
  write_text(file(), "not protected at all");
  EXPECT_EQ(read(), uncertain);
  protect(v1(), "local.mirelund.posapp:another-purpose-file:v1");
  EXPECT_EQ(read(), uncertain) << "other entropy";
  // Restores a readable file, so that the next refusal comes from the missing key alone.
  protect(v1());
  fs::remove(key_path());
  EXPECT_EQ(read(), uncertain) << "no key";
  // Protecting any text after the key was removed makes a new one, while the attempt file stays
  // sealed under the old.
  ASSERT_TRUE(platform::protect_for_current_user("x", "y"));  // another key for this user
  EXPECT_EQ(read(), uncertain) << "another key";
  // The file has to go first, since a folder cannot be created under a name that a file holds.
  fs::remove(file());
  fs::create_directories(file());
  EXPECT_EQ(read(), uncertain) << "a folder of that name";
}

TEST_F(EnrollmentAttempt, FileSizeLimitIs16KiB) {
  // The blob is the plain text plus 40 bytes; pad the plain text with blanks.
  const std::size_t plain_bytes = 16384 - 40;
  // Blanks after the JSON value are allowed, so the padding changes the size and not the meaning:
  // 16344 plain bytes give a blob of exactly 16384, the largest accepted.
  protect(v1() + std::string(plain_bytes - v1().size(), ' '));
  ASSERT_EQ(fs::file_size(file()), 16384u);
  EXPECT_EQ(read(), kOperation);

  // One more blank gives 16385 bytes, so only the size can explain the refusal.
  protect(v1() + std::string(plain_bytes - v1().size() + 1, ' '));
  ASSERT_EQ(fs::file_size(file()), 16385u);
  EXPECT_EQ(read(), "error: CONNECT_CHECKPOINT_ENROLLMENT_UNCERTAIN");
}

// Checks that a separate program and this reader agree on the entropy and the blob format.
TEST_F(EnrollmentAttempt, TheFixtureToolWritesWhatTheReaderReads) {
  write_text(root_ / "plain.json", v1());
  fs::create_directories(data_dir());
  // The program takes the plain text's path first and the protected file's path second, and has
  // ten seconds to finish.
  auto ran = platform::run_and_capture(
      {MIRELUND_BIN_DIR "/npay_attempt_fixture", {(root_ / "plain.json").string(), file().string()}, {}},
      std::chrono::seconds(10));
  ASSERT_TRUE(ran && ran->exit_code == 0);
  EXPECT_EQ(read(), kOperation);
  EXPECT_EQ(read_text(file()).find(kOperation), std::string::npos) << "the file holds no plain text";
}

// The text with a leading blank and the one with a digit in place of the first hyphen are still 36
// bytes long, so a length check alone would let them through.
TEST(CanonicalUuid, OnlyLowerCaseHexWithFourHyphens) {
  EXPECT_TRUE(npay::is_canonical_uuid("0f0f0f0f-1111-4222-8333-444444444444"));
  for (const char* text : {"0F0F0F0F-1111-4222-8333-444444444444", "{f0f0f0f-1111-4222-8333-444444444444}",
                           " 0f0f0f0f-1111-4222-8333-44444444444", "0f0f0f0f-1111-4222-8333-4444444444444",
                           "0f0f0f0f11111-4222-8333-444444444444", "0f0f0f0g-1111-4222-8333-444444444444", ""}) {
    EXPECT_FALSE(npay::is_canonical_uuid(text)) << text;
  }
}

// The empty span is refused by the size check, before the platform's unprotect call is reached.
TEST(DpapiTransform, RefusesEmptyInput) {
  EXPECT_FALSE(npay::dpapi_transform({}, npay::kEnrollmentAttemptEntropy));
}

}  // namespace
