/*
 * Checks how the stop command's output is classified and where the agent's path comes from. The
 * first test passes made-up outputs straight to stop_result_from_output, so no process is touched.
 * The second changes the environment of the test process and puts XDG_CONFIG_HOME back afterwards.
 */
#include "payment/process_control.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

namespace payment = hardware::payment;
using payment::StopOutcome;

// Denied access is looked for in both streams, in English with mixed case and in Korean. The
// failure rows fix the quoted text, including the space that remains after "exit=Some(128)" when
// there is no output.
TEST(StopResultFromOutput, ReadsTheExitCodeAndLooksForDeniedAccessInAnyCase) {
  struct Case {
    platform::StopOutput output;
    const payment::StopTexts& texts;
    StopOutcome outcome;
    std::string message;
  } cases[] = {
      {{0, "SUCCESS", ""}, payment::kEzmsrStopTexts, StopOutcome::ok, "EZMSR 종료 완료."},
      {{0, "", ""}, payment::kEzcardcaStopTexts, StopOutcome::ok, "EzCardCA 종료 완료."},
      {{1, "", "ERROR: Reason: Access Is Denied."}, payment::kEzmsrStopTexts, StopOutcome::permission_denied,
       "EZMSR 종료 실패 (권한 거부). 작업관리자에서 EZMSR.exe 를 수동 종료해주세요."},
      {{1, "오류: 액세스가 거부되었습니다.", ""}, payment::kEzcardcaStopTexts, StopOutcome::permission_denied,
       "EzCardCA 종료 실패 (권한 거부). 작업관리자에서 EasyCard.exe 를 수동 종료해주세요."},
      {{1, "", "관리자 권한 필요"}, payment::kEzmsrStopTexts, StopOutcome::permission_denied,
       "EZMSR 종료 실패 (권한 거부). 작업관리자에서 EZMSR.exe 를 수동 종료해주세요."},
      {{128, "", ""}, payment::kEzmsrStopTexts, StopOutcome::failed, "EZMSR 종료 실패. exit=Some(128) "},
      {{1, " Out ", "ERR\n"}, payment::kEzcardcaStopTexts, StopOutcome::failed, "EzCardCA 종료 실패. exit=Some(1) err\n  out"},
      // Output in another code page: its bytes are read as UTF-8, so a Korean marker does not match.
      {{1, "", "\xB1\xC7\xC7\xD1"}, payment::kEzmsrStopTexts, StopOutcome::failed,
       "EZMSR 종료 실패. exit=Some(1) \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {{-1, "", ""}, payment::kEzmsrStopTexts, StopOutcome::failed, "EZMSR 종료 실패. exit=Some(-1) "},
  };
  for (const auto& c : cases) {
    const auto result = payment::stop_result_from_output(c.texts, c.output);
    EXPECT_EQ(result.outcome, c.outcome) << c.message;
    // Holds in every row, since this function is only reached once a stop was tried.
    EXPECT_TRUE(result.was_running);
    EXPECT_EQ(result.message, c.message);
  }
}

TEST(AgentProgramPath, IsASettingWithTheInstalledPathAsDefault) {
  unsetenv("MIRELUND_KICC_AGENT_PATH");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, because the setenv below may invalidate the pointer from getenv.
  const std::optional<std::string> saved_config = config ? std::optional<std::string>(config) : std::nullopt;
  // Points the settings lookup at a directory that should not exist, so a path configured on the
  // machine can't replace the default expected next.
  setenv("XDG_CONFIG_HOME", "/nonexistent-mirelund-config", 1);
  EXPECT_EQ(payment::agent_program_path(), "C:\\KICC\\EasyCardK\\EasyCard.exe");
  setenv("MIRELUND_KICC_AGENT_PATH", "/opt/kicc/EasyCard.exe", 1);
  EXPECT_EQ(payment::agent_program_path(), "/opt/kicc/EasyCard.exe");
  unsetenv("MIRELUND_KICC_AGENT_PATH");
  // An unset variable is unset again, not left as an empty string. The checks above are EXPECTs,
  // so this runs even when one fails.
  if (saved_config) {
    setenv("XDG_CONFIG_HOME", saved_config->c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
