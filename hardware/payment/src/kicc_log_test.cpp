/*
 * Checks how a payment result or any other JSON value becomes one line of the transaction log, and
 * how that line reaches the disk. The in-memory tests send an entry through line(), which fixes
 * the caller's keys and the time, and pin what is masked, what is removed and which parts of a raw
 * reply survive as diagnostics. The file tests use a fixture that points XDG_DATA_HOME at a
 * temporary folder and gives the application a fixed clock. Path and bytes are therefore known
 * beforehand, and failures can be staged by changing that folder or the environment before the
 * call.
 */
#include "payment/kicc_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "payment/payment_result.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
namespace kicc_log = hardware::kicc_log;
namespace payment = hardware::payment;
using nlohmann::json;
using namespace std::chrono;

// One o'clock UTC plus 250 ms, which the log writes as 2026-12-16T01:00:00.250+00:00; the fraction
// proves that milliseconds are kept.
const auto kNow = sys_days(year{2026} / 12 / 16) + hours(1) + milliseconds(250);

// Fixes kind, payment method and time, so that a test's expected output depends on the entry and
// the amount alone.
json line(json entry, std::uint32_t amount = 1000) {
  return kicc_log::kicc_log_line(std::move(entry), "approval", "credit", amount, kNow);
}

TEST(KiccLogLine, MasksTheResultOfAnApprovalAndKeepsOnlyDiagnosticsOfTheReply) {
  auto result = payment::payment_result_from_success({{"SUC", " 00 "},
                                                      {"RS04", "0000"},
                                                      {"RS09", "30871925"},
                                                      {"RS08", "  "},
                                                      {"RS07", "240517103000"},
                                                      {"RQ04", "5361489012347788"},
                                                      {"RQ01", "D1"},
                                                      {"RS12", "신한카드"},
                                                      {"RS21", std::string(130, 'x')}},
                                                     "결제 승인 완료");
  // The whole text is compared because that also pins the sorted key order and the absence of
  // raw_response. RS08 holds two blanks: its length of 2 is counted before trimming, yet present
  // is false because nothing is left after it. SUC " 00 " is trimmed to "00". The 130 characters
  // of RS21 stay whole in easy_pay_brand but are cut to 128 in the diagnostics.
  EXPECT_EQ(line(payment::payment_result_value(result), 15000).dump(),
            R"({"amount":15000,"approval_no":"[REDACTED:length=8:suffix=1925]",)"
            R"("card_name":"신한카드","card_no":"[REDACTED:length=16:suffix=7788]","easy_pay_brand":")" +
                std::string(130, 'x') +
                R"(","error_code":null,"kind":"approval","message":"결제 승인 완료","payment_method":"credit",)"
                R"("response_diagnostics":{"rq01":"D1","rq02":"","rq03":"","rq07":"","rs02":"","rs03":"",)"
                R"("rs04":"0000","rs07":{"length":12,"present":true},"rs08":{"length":2,"present":false},)"
                R"("rs09":{"length":8,"present":true},"rs21":")" +
                std::string(128, 'x') +
                R"(","suc":"00"},"success":true,"transaction_date":"240517103000",)"
                R"("transaction_id":"[REDACTED:length=2:suffix=  ]","ts":"2026-12-16T01:00:00.250+00:00"})");
}

TEST(KiccLogLine, AnErrorResultHasNoDiagnosticsAndMaskedNulls) {
  // The text before the colon becomes the error code. The card, approval and transaction numbers
  // are null here, so their masks carry neither length nor suffix.
  auto entry = payment::payment_result_value(payment::payment_result_from_error("EASYCARD_NOT_RUNNING: x"));
  const json out = line(entry);
  EXPECT_FALSE(out.contains("response_diagnostics"));
  EXPECT_FALSE(out.contains("raw_response"));
  EXPECT_EQ(out["card_no"], "[REDACTED]");
  EXPECT_EQ(out["approval_no"], "[REDACTED]");
  EXPECT_EQ(out["transaction_id"], "[REDACTED]");
  EXPECT_EQ(out["error_code"], "EASYCARD_NOT_RUNNING");
}

TEST(KiccLogLine, EntriesThatAreNoObjectsKeepOnlyTheCallersKeys) {
  const json expected = {{"amount", 0u}, {"kind", "approval"}, {"payment_method", "credit"},
                         {"ts", "2026-12-16T01:00:00.250+00:00"}};
  // A null, a number, a text and an array have no members to merge, so the line is built from the
  // caller's four keys alone.
  for (const json& entry : {json(nullptr), json(5), json("text"), json::array({1, 2})}) {
    EXPECT_EQ(line(entry, 0), expected) << entry.dump();
  }
  // The caller's values replace members of the same names.
  EXPECT_EQ(line({{"kind", "x"}, {"amount", "y"}, {"ts", 1}, {"payment_method", false}}, 0), expected);
}

TEST(KiccLogLine, DiagnosticsComeOnlyFromAnObjectUnderTheExactKey) {
  // A raw reply that is not an object yields no diagnostics, but the member itself must still
  // disappear from the line.
  for (const json& raw : {json(nullptr), json("SUC=00"), json::array({"00"})}) {
    const json out = line({{"raw_response", raw}});
    EXPECT_FALSE(out.contains("response_diagnostics"));
    EXPECT_FALSE(out.contains("raw_response"));
  }
  // The two steps match keys differently: the diagnostics look for raw_response exactly, while the
  // removal ignores ASCII case. This reply is therefore dropped without leaving diagnostics.
  const json other_case = line({{"Raw_Response", {{"SUC", "00"}}}});
  EXPECT_FALSE(other_case.contains("response_diagnostics"));
  EXPECT_FALSE(other_case.contains("Raw_Response"));

  // Fields that are absent or not texts still appear, as "" or as length 0 with present false, so
  // the set has the same 12 members whatever the reply held.
  const json diagnostics = line({{"raw_response", {{"RS04", 5}, {"RQ02", "  한국어 "}}}})["response_diagnostics"];
  EXPECT_EQ(diagnostics["suc"], "");
  EXPECT_EQ(diagnostics["rs04"], "");  // not a text
  EXPECT_EQ(diagnostics["rq02"], "한국어");
  EXPECT_EQ(diagnostics["rs09"], json({{"length", 0}, {"present", false}}));
  EXPECT_EQ(diagnostics.size(), 12u);
  // The limit of 128 counts characters, not bytes: each syllable takes three bytes in UTF-8, so
  // the 390 bytes are cut to 384 and no character is split.
  std::string long_korean;
  for (int i = 0; i < 130; ++i) long_korean += "가";
  std::string cut;
  for (int i = 0; i < 128; ++i) cut += "가";
  EXPECT_EQ(line({{"raw_response", {{"RS03", long_korean}}}})["response_diagnostics"]["rs03"], cut);
}

TEST(RedactSensitiveKeys, MasksAndRemovesByAsciiLowerCaseKeyAtAnyDepth) {
  // Keys must match a whole name after ASCII lower-casing, which is why "card-no" and "cardnumber"
  // stay. A text is replaced by its length and at most its last four characters, while a number,
  // null, array or object becomes a plain [REDACTED]; "inner" thus vanishes together with its
  // parent. Payload and the raw variants are removed instead of masked, also inside the object in
  // the nested array.
  json value = {
      {"Card_No", "1234567812347788"},
      {"CARDNO", "ab"},
      {"RS08", ""},
      {"RData", 12345},
      {"identifier", nullptr},
      {"barcode_data", json::array({"x"})},
      {"coupon_num", {{"inner", "secret"}}},
      {"card-no", "kept"},
      {"cardnumber", "kept"},
      {"Payload", "gone"},
      {"vendorRaw", "gone"},
      {"rawtext", "gone"},
      {"nested", json::array({json{{"original_auth_code", "A1B2C3"}, {"vendor_raw", 1}, {"note", "kept"}}})},
      {"message", "kept"},
  };
  kicc_log::redact_sensitive_keys(value);
  EXPECT_EQ(value, json({
                       {"Card_No", "[REDACTED:length=16:suffix=7788]"},
                       {"CARDNO", "[REDACTED:length=2:suffix=ab]"},
                       {"RS08", "[REDACTED:length=0:suffix=]"},
                       {"RData", "[REDACTED]"},
                       {"identifier", "[REDACTED]"},
                       {"barcode_data", "[REDACTED]"},
                       {"coupon_num", "[REDACTED]"},
                       {"card-no", "kept"},
                       {"cardnumber", "kept"},
                       {"nested", json::array({json{{"original_auth_code", "[REDACTED:length=6:suffix=B2C3]"},
                                                    {"note", "kept"}}})},
                       {"message", "kept"},
                   }));
  // Length and suffix count characters: four syllables and a digit give 5, although they take 13
  // bytes, and the suffix starts at a character boundary.
  json korean = {{"brand_auth_code", "승인번호1"}};
  kicc_log::redact_sensitive_keys(korean);
  EXPECT_EQ(korean["brand_auth_code"], "[REDACTED:length=5:suffix=인번호1]");
}

TEST(KiccLogLine, ATopLevelRs08IsMaskedButTheDiagnosticsKeepTheirPresence) {
  // The diagnostics use the key rs08 too. Masking them like the rest of the entry would turn their
  // length and present object into [REDACTED], so they have to escape that step.
  const json out = line({{"rs08", "TX123"}, {"raw_response", {{"RS08", "TX123"}}}});
  EXPECT_EQ(out["rs08"], "[REDACTED:length=5:suffix=X123]");
  EXPECT_EQ(out["response_diagnostics"]["rs08"], json({{"length", 5}, {"present", true}}));
}

// Gives each test an empty data folder of its own and puts the environment back afterwards.
// XDG_DATA_HOME belongs to the whole process, so a value left behind would leak into later tests.
class KiccLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run side by side apart; removing the folder first
    // clears what an aborted run may have left.
    root_ = fs::temp_directory_path() / ("kicc-log-" + std::to_string(getpid()));
    fs::remove_all(root_);
    // Copied into a string because the pointer from getenv may not survive the setenv below.
    saved_ = std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME")) : std::nullopt;
    // Neither "deep" nor "data" exists yet, so a successful append proves that missing parents are
    // created.
    setenv("XDG_DATA_HOME", (root_ / "deep" / "data").string().c_str(), 1);
    app_.states().manage<platform::Clock>(platform::Clock::fixed(kNow));
  }
  void TearDown() override {
    // A variable that was not set is unset again, since setting it to an empty text would be a
    // different state.
    if (saved_) {
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    fs::remove_all(root_);
  }
  fs::path log_path() const { return root_ / "deep" / "data" / "local.mirelund.posapp" / "kicc_transactions.jsonl"; }

  fs::path root_;
  std::optional<std::string> saved_;
  commands::Application app_;
};

TEST_F(KiccLogFile, CreatesTheFolderAndAppendsOneLinePerCall) {
  // The second call must append after the first line, not replace it, and each line ends in its
  // own newline.
  kicc_log::append_kicc_log(app_, "identifier_input", "device", 0, {{"success", true}});
  kicc_log::append_kicc_log(app_, "resend_last", "credit", 0, json::object());
  EXPECT_EQ(platform::read_file(log_path()).value(),
            R"({"amount":0,"kind":"identifier_input","payment_method":"device","success":true,"ts":"2026-12-16T01:00:00.250+00:00"})"
            "\n"
            R"({"amount":0,"kind":"resend_last","payment_method":"credit","ts":"2026-12-16T01:00:00.250+00:00"})"
            "\n");
}

TEST_F(KiccLogFile, AnEntryThatCannotBeSerialisedIsReportedOnceTheFileIsOpen) {
  testing::internal::CaptureStderr();
  // The byte FF can never occur in UTF-8, so the JSON library refuses to serialise the message.
  kicc_log::append_kicc_log(app_, "cancel", "credit", 1, {{"message", "\xFF"}});
  const std::string error = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(error.starts_with("[kicc_log] 직렬화 실패: ")) << error;
  EXPECT_EQ(platform::read_file(log_path()).value(), "");  // opened (and so created), nothing written
}

TEST_F(KiccLogFile, ReportsFailuresOnStandardErrorOnly) {
  fs::create_directories(log_path());  // a folder where the file should be
  testing::internal::CaptureStderr();
  kicc_log::append_kicc_log(app_, "cancel", "credit", 1, json::object());
  // The system's own reason ("Is a directory (os error 21)" on Linux).
  const std::string reason = platform::OutputFile::open_append(log_path()).error();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[kicc_log] open 실패 (" + log_path().string() + "): " + reason + "\n");

  // Second stage: a plain file now stands where the folder "deep" is needed, so the failure comes
  // earlier, while the folders are created and before the log is opened.
  fs::remove_all(root_);
  fs::create_directories(root_);
  platform::append_to_file(root_ / "deep", "a file, not a folder", false).ok();
  testing::internal::CaptureStderr();
  kicc_log::append_kicc_log(app_, "cancel", "credit", 1, json::object());
  const std::string folder_error = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(folder_error.starts_with("[kicc_log] 디렉토리 생성 실패 (" +
                                       (root_ / "deep" / "data" / "local.mirelund.posapp").string() + "): "))
      << folder_error;
}

// Linux's rule: with no absolute XDG_DATA_HOME and no HOME there is no data
// folder (Windows falls back to the roaming application data folder).
TEST_F(KiccLogFile, WithoutADataFolderTheFailureIsReported) {
  // A relative path does not count as a data folder, so the lookup turns to HOME, which is removed
  // next.
  setenv("XDG_DATA_HOME", "relative", 1);
  const char* home = std::getenv("HOME");
  // Saved as a copy before unsetenv. The checks below are EXPECTs, which let the test go on after
  // a failure, so HOME is restored in either case; TearDown restores XDG_DATA_HOME.
  const std::string saved_home = home ? home : "";
  unsetenv("HOME");
  testing::internal::CaptureStderr();
  kicc_log::append_kicc_log(app_, "cancel", "credit", 1, json::object());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[kicc_log] app_data_dir resolve 실패: unknown path\n");
  if (home) setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
