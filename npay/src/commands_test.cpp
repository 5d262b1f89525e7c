// The Naver Pay connect commands as the web interface meets them, through the
// command runner.
#include <gtest/gtest.h>

#include <future>

#include "commands/application.h"
#include "enrollment_attempt.h"
#include "npay/npay.h"
#include "pos_invoke/client.h"
#include "testkit/temp_home.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testkit::lines_of;
using testkit::write_text;

const std::string kOperation = "0f0f0f0f-1111-4222-8333-444444444444";
const std::string kAdmin = "a0a0a0a0-1111-4222-8333-444444444444";

using pos_invoke::call;
using pos_invoke::Step;

// Only builds the call; expect_answers runs it. That is why one value can serve in several steps.
json preview(std::string token, std::string admin, std::string reason) {
  return call("npay_checkpoint_enrollment_preview",
              {{"input", {{"adminAccessToken", std::move(token)}, {"adminAuthId", std::move(admin)}, {"reason", std::move(reason)}}}});
}

// Used with a Hangul syllable of three bytes in UTF-8: 1000 copies are 3000 bytes, which tells a
// limit in characters from one in bytes.
std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

const json kRequest = {{"type", "pay"}, {"orderId", "o"}, {"paymentId", "p"}, {"paymentMethod", "m"}, {"totalAmount", "100"}};
// Records may also come as an array of their values in field order. The receipt and the preview
// use that form here, while the request above is an object.
const json kReceipt = json::parse(R"(["naverpay","o","p","m",100,"a","d","t"])");
const json kPreview = json::parse(R"(["pv","op","st","dev","key","0","prev","head","auth","why","hash","x",true,""])");

// The status when there is no attempt file at all.
const std::string kBlocked =
    R"({"ok":{"state":"blocked","operationId":null,"canResubmit":false,"resultLookupSupported":false,)"
    R"("reason":"CONNECT_CHECKPOINT_ENROLLMENT_DISABLED"}})";
// The status when a file exists but no operation id can be read from it.
const std::string kUncertainStatus =
    R"({"ok":{"state":"reconciliationRequired","operationId":null,"canResubmit":false,"resultLookupSupported":false,)"
    R"("reason":"CONNECT_CHECKPOINT_ENROLLMENT_UNCERTAIN"}})";

class NpayCommands : public testkit::TempHome {
 protected:
  fs::path attempt_file() const { return data_dir() / npay::kEnrollmentAttemptFileName; }

  // Writes an attempt the reader can open, protected with the same entropy the commands use. Tests
  // that want an unreadable file write to attempt_file() directly.
  void protect_attempt(const std::string& plain) {
    auto blob = platform::protect_for_current_user(plain, npay::kEnrollmentAttemptEntropy);
    // ASSERT_TRUE returns from this helper only, not from the test that called it, and needs the
    // helper to return void.
    ASSERT_TRUE(blob);
    write_text(attempt_file(), std::string(blob->begin(), blob->end()));
  }
};

// Takes the file through its states in order: absent, readable, protected under a lost key,
// damaged, empty. Each step overwrites or breaks what the step before left, so the order matters.
TEST_F(NpayCommands, StatusReportsTheAttemptFile) {
  const json status = call("npay_checkpoint_enrollment_status");
  pos_invoke::expect_answers({{status, kBlocked}});

  // The operation id is reported although the hash is 64 times "h", which is no hexadecimal digit:
  // the status does not depend on the hash being real.
  protect_attempt(R"({"version":1,"operationId":")" + kOperation + R"(","requestHash":")" + std::string(64, 'h') + "\"}");
  pos_invoke::expect_answers({{status, R"({"ok":{"state":"reconciliationRequired","operationId":")" + kOperation +
                          R"(","canResubmit":false,"resultLookupSupported":false,)"
                          R"("reason":"CONNECT_CHECKPOINT_ENROLLMENT_UNCERTAIN"}})"}});

  // With the key file gone, the next protect call has to make a new key. The attempt is still on
  // disk but can no longer be opened, so the state stays reconciliationRequired and only the id is
  // lost.
  fs::remove(key_path());
  ASSERT_TRUE(platform::protect_for_current_user("x", "y"));  // this user's key is now another one
  pos_invoke::expect_answers({{status, kUncertainStatus}});

  write_text(attempt_file(), "damaged");
  pos_invoke::expect_answers({{status, kUncertainStatus}});
  // An empty file still counts as an attempt; only a missing one gives the blocked status.
  write_text(attempt_file(), "");
  pos_invoke::expect_answers({{status, kUncertainStatus}});
}

TEST_F(NpayCommands, PreviewChecksTheAdministratorsInputAndRefuses) {
  const std::string bad = R"({"err":"CONNECT_CHECKPOINT_BAD_ENROLLMENT"})";
  const std::string unconfigured = R"({"err":"CONNECT_CHECKPOINT_UNCONFIGURED"})";
  // Input that passes every check ends in the unconfigured code, so that answer marks the accepted
  // side of each limit. The reason is trimmed before it is counted: 1000 characters between spaces
  // pass, 1001 fail, and blanks alone, U+3000 included, leave nothing. The token is not trimmed
  // first: 16383 characters between two spaces make 16385, one over the limit of 16384. The
  // administrator id must be lower case, without braces or spaces.
  pos_invoke::expect_answers({
      {preview("token", kAdmin, "매장 기기 등록"), unconfigured},
      {preview("token", "A0A0A0A0-1111-4222-8333-444444444444", "r"), bad},
      {preview("token", "{" + kAdmin.substr(1) + "}", "r"), bad},
      {preview("token", " " + kAdmin, "r"), bad},
      {preview("token", kAdmin, repeat("가", 1000)), unconfigured},
      {preview("token", kAdmin, " " + repeat("가", 1000) + " "), unconfigured},
      {preview("token", kAdmin, repeat("가", 1001)), bad},
      {preview("token", kAdmin, " \t\u3000"), bad},
      {preview(std::string(16384, 't'), kAdmin, "r"), unconfigured},
      {preview(std::string(16385, 't'), kAdmin, "r"), bad},
      {preview(" " + std::string(16383, 't') + " ", kAdmin, "r"), bad},
      {preview("  ", kAdmin, "r"), bad},
      {call("npay_checkpoint_enrollment_preview"),
       R"({"err":"invalid args `input` for command `npay_checkpoint_enrollment_preview`: command npay_checkpoint_enrollment_preview missing required key input"})"},
      {call("npay_checkpoint_enrollment_preview", {{"input", nullptr}}),
       R"({"err":"invalid args `input` for command `npay_checkpoint_enrollment_preview`: invalid type: null, expected struct PreviewInput"})"},
      {call("npay_checkpoint_enrollment_preview", {{"input", {{"adminAccessToken", "t"}}}}),
       R"({"err":"invalid args `input` for command `npay_checkpoint_enrollment_preview`: missing field `adminAuthId`"})"},
  });

  // Any attempt on disk, readable or not, comes first, even before bad input.
  write_text(attempt_file(), "damaged");
  pos_invoke::expect_answers({
      {preview("token", kAdmin, "r"), R"({"err":"CONNECT_CHECKPOINT_ENROLLMENT_UNCERTAIN"})"},
      {preview("", "bad", ""), R"({"err":"CONNECT_CHECKPOINT_ENROLLMENT_UNCERTAIN"})"},
  });
}

TEST_F(NpayCommands, ConfirmConfigureEnrollAndReadinessGiveTheirFixedAnswers) {
  // The preview call comes first to show that a refused preview leaves nothing to confirm:
  // confirming then answers that the preview is missing, whether consent is true or false. The
  // confirm input is given once as an object and once as an array. Configure accepts a whole
  // session in either form, a null one and none.
  pos_invoke::expect_answers({
      {preview("token", kAdmin, "r"), R"({"err":"CONNECT_CHECKPOINT_UNCONFIGURED"})"},
      {call("npay_checkpoint_enrollment_confirm", {{"input", {{"preview", kPreview}, {"consent", true}}}}),
       R"({"err":"CONNECT_CHECKPOINT_PREVIEW_MISSING"})"},
      {call("npay_checkpoint_enrollment_confirm", {{"input", {kPreview, false}}}),
       R"({"err":"CONNECT_CHECKPOINT_PREVIEW_MISSING"})"},
      {call("npay_checkpoint_enrollment_confirm", {{"input", {{"preview", 7}, {"consent", true}}}}),
       R"({"err":"invalid args `input` for command `npay_checkpoint_enrollment_confirm`: invalid type: integer `7`, expected struct Preview"})"},
      {call("npay_checkpoint_configure", {{"session", {{"storeId", "s"}, {"deviceOrderToken", "t"}}}}), R"({"ok":null})"},
      {call("npay_checkpoint_configure", {{"session", {"s", "t"}}}), R"({"ok":null})"},
      {call("npay_checkpoint_configure", {{"session", nullptr}}), R"({"ok":null})"},
      {call("npay_checkpoint_configure"), R"({"ok":null})"},
      {call("npay_checkpoint_configure", {{"session", {{"storeId", "s"}}}}),
       R"({"err":"invalid args `session` for command `npay_checkpoint_configure`: missing field `deviceOrderToken`"})"},
      {call("npay_checkpoint_enroll", {{"adminAccessToken", "t"}, {"adminAuthId", "a"}, {"reason", "r"}}),
       R"({"err":"CONNECT_CHECKPOINT_CONFIRMATION_REQUIRED"})"},
      {call("npay_checkpoint_enroll", {{"adminAccessToken", "t"}, {"reason", "r"}}),
       R"({"err":"invalid args `adminAuthId` for command `npay_checkpoint_enroll`: command npay_checkpoint_enroll missing required key adminAuthId"})"},
      {call("npay_connect_readiness"),
       R"({"ok":{"contractVerified":false,"reason":"Device access prohibited: framing, status and posType contract unverified"}})"},
  });
}

TEST_F(NpayCommands, JournalCommandsReadTheirRecordsAndRefuse) {
  const std::string unconfigured = R"({"err":"CONNECT_CHECKPOINT_UNCONFIGURED"})";
  // This code also shows that the arguments were read, since a bad one would have been answered
  // with its own error. Reading stops at the first bad argument: an orderId of 5 is reported
  // although paymentId is missing too.
  pos_invoke::expect_answers({
      {call("npay_journal_original", {{"orderId", "o"}, {"paymentId", "p"}}), unconfigured},
      {call("npay_journal_original", {{"orderId", 5}}),
       R"({"err":"invalid args `orderId` for command `npay_journal_original`: invalid type: integer `5`, expected a string"})"},
      {call("npay_journal_begin", {{"operation", {{"provider", "naverpay"}, {"request", kRequest}, {"state", "begun"}}}}),
       unconfigured},
      {call("npay_journal_begin", {{"operation", {{"provider", "naverpay"}, {"request", "x"}, {"state", "begun"}}}}),
       R"({"err":"invalid args `operation` for command `npay_journal_begin`: invalid type: string \"x\", expected struct Request"})"},
      {call("npay_journal_begin_cancel", {{"request", kRequest}}), unconfigured},
      {call("npay_journal_mark_unknown", {{"request", {"pay", "o", "p", "m", "100"}}}), unconfigured},
      {call("npay_journal_mark_unknown", {{"request", nullptr}}),
       R"({"err":"invalid args `request` for command `npay_journal_mark_unknown`: invalid type: null, expected struct Request"})"},
      {call("npay_journal_approve", {{"request", kRequest}, {"receipt", kReceipt}}),
       R"({"err":"CONNECT_NATIVE_VERIFICATION_UNAVAILABLE"})"},
      {call("npay_journal_approve", {{"request", 1}, {"receipt", 2}}),
       R"({"err":"invalid args `request` for command `npay_journal_approve`: invalid type: integer `1`, expected struct Request"})"},
      {call("npay_journal_approve", {{"request", kRequest}}),
       R"({"err":"invalid args `receipt` for command `npay_journal_approve`: command npay_journal_approve missing required key receipt"})"},
  });
  // Checked after all the calls, so it covers the refused ones and those with bad arguments alike.
  EXPECT_FALSE(fs::exists(data_dir())) << "no journal file or folder is made";
}

TEST_F(NpayCommands, WithoutADataFolderTheCommandsThatNeedOneAnswerTheIoCode) {
  // Both variables have to go, as either could still lead to a data folder.
  unsetenv("XDG_DATA_HOME");
  // Copied into a string before unsetenv, because the pointer getenv returns may not outlive the
  // variable.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  unsetenv("HOME");
  const std::string io = R"({"err":"CONNECT_JOURNAL_IO"})";
  // The arguments are all well formed, so the missing folder is the first thing that can fail. The
  // last two commands never ask for the folder and keep their usual answers.
  const std::vector<Step> steps = {
      {call("npay_checkpoint_enrollment_status"), io},
      {preview("token", kAdmin, "r"), io},
      {call("npay_checkpoint_enrollment_confirm", {{"input", {kPreview, true}}}), io},
      {call("npay_journal_original", {{"orderId", "o"}, {"paymentId", "p"}}), io},
      {call("npay_journal_begin_cancel", {{"request", kRequest}}), io},
      {call("npay_checkpoint_configure"), R"({"ok":null})"},
      {call("npay_journal_approve", {{"request", kRequest}, {"receipt", kReceipt}}),
       R"({"err":"CONNECT_NATIVE_VERIFICATION_UNAVAILABLE"})"},
  };
  pos_invoke::expect_answers(steps);
  // Put back because the environment belongs to the whole process, and whatever runs after this
  // test shares it.
  setenv("HOME", home.c_str(), 1);
}

TEST_F(NpayCommands, PreviewAndConfirmNeedTheCallingWindow) {
  // Dispatches directly and not through the command runner, so that the call can be made with no
  // webview (the nullopt). The null input would be refused as well; getting the webview error
  // instead shows that the window is checked first.
  commands::Application app;
  npay::register_npay_commands(app.commands());
  for (const char* name : {"npay_checkpoint_enrollment_preview", "npay_checkpoint_enrollment_confirm"}) {
    std::promise<commands::Answer> answered;
    commands::dispatch_call(commands::Call{name, json{{"input", nullptr}}, &app, std::nullopt,
                                           commands::Reply([&](commands::Answer a) { answered.set_value(a); })});
    // Blocks until the reply has run, on whichever thread that is. This also keeps the promise,
    // which the reply captures by reference, alive for as long as it is needed.
    const commands::Answer answer = answered.get_future().get();
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.text(), "the calling webview of command `" + std::string(name) + "` is not the window's own webview");
  }
}

}  // namespace
