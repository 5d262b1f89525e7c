/*
 * Checks, stops and starts the payment agent and the card reader program by their image names. A
 * stop first asks whether the program runs, then runs the platform's stop command and sorts its
 * exit code and output into an outcome with a text for the user. Stopping the agent also needs the
 * BusyClaim, so it can't cut off work that holds it; stopping the card reader and starting the
 * agent don't take the claim.
 */
#include "payment/process_control.h"

#include <array>
#include <filesystem>

#include "payment/agent.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace hardware::payment {

const StopTexts kEzmsrStopTexts{
    "EZMSR 미실행 — 정리할 항목 없음.",
    "EZMSR 종료 완료.",
    "EZMSR 종료 실패 (권한 거부). 작업관리자에서 EZMSR.exe 를 수동 종료해주세요.",
    "EZMSR 종료 실패. ",
};

const StopTexts kEzcardcaStopTexts{
    "EzCardCA 미실행 — 정리할 항목 없음.",
    "EzCardCA 종료 완료.",
    "EzCardCA 종료 실패 (권한 거부). 작업관리자에서 EasyCard.exe 를 수동 종료해주세요.",
    "EzCardCA 종료 실패. ",
};

namespace {

// Compared with output already put through ascii_lower, so an English marker has to be lower case
// here to match.
constexpr std::array<std::string_view, 3> kPermissionMarkers = {"access is denied", "액세스가 거부", "권한"};

ProcessStopResult stop(std::string_view image, const StopTexts& texts) {
  // A program that isn't running counts as a successful stop, with was_running false.
  if (!is_kicc_process_running(image)) return {StopOutcome::ok, false, std::string(texts.not_running)};
  auto output = platform::stop_program(image);
  if (!output) return {StopOutcome::failed, true, "taskkill 실행 자체 실패: " + output.error()};
  return stop_result_from_output(texts, *output);
}

}  // namespace

std::string agent_program_path() { return platform::setting_or("kicc_agent_path", kDefaultAgentProgramPath); }

// A query that itself fails counts as not running.
bool is_kicc_process_running(std::string_view image) {
  auto running = platform::is_program_running(image);
  return running && *running;
}

// Exit code 0 settles it without a look at the text. Otherwise a permission marker in either
// stream gives permission_denied, and what remains is a plain failure that quotes the output.
ProcessStopResult stop_result_from_output(const StopTexts& texts, const platform::StopOutput& output) {
  if (output.exit_code == 0) return {StopOutcome::ok, true, std::string(texts.stopped)};
  // Standard error comes first: "ERR\n" and " Out " join to "err\n  out " and are trimmed at the
  // ends only when quoted below.
  const std::string combined = platform::ascii_lower(platform::decode_utf8_lossy(output.standard_error)) + " " +
                               platform::ascii_lower(platform::decode_utf8_lossy(output.standard_output));
  for (const auto marker : kPermissionMarkers) {
    if (combined.find(marker) != std::string::npos) {
      return {StopOutcome::permission_denied, true, std::string(texts.permission_denied)};
    }
  }
  return {StopOutcome::failed, true,
          std::string(texts.failed_prefix) + "exit=Some(" + std::to_string(output.exit_code) + ") " +
              platform::trim_unicode_space(combined)};
}

ProcessCheckResult kicc_check_processes() {
  ProcessCheckResult result;
  result.ezcardca_running = is_kicc_process_running(kAgentImage);
  result.ezmsr_running = is_kicc_process_running(kCardReaderImage);
  return result;
}

ProcessStopResult kicc_kill_ezmsr() { return stop(kCardReaderImage, kEzmsrStopTexts); }

platform::Result<ProcessStopResult> kicc_kill_ezcardca() {
  // Held until the function returns, so the claim covers both the running check and the stop. A
  // refused claim is returned as an Error, whereas a failed stop is an ordinary result with its
  // own outcome.
  const BusyClaim claim;
  if (!claim.held()) return platform::Error{std::string(kAgentInUseText)};
  return stop(kAgentImage, kEzcardcaStopTexts);
}

ProcessStartResult kicc_start_ezcardca() {
  // An agent already running is not started again; the result says so through its second flag and
  // leaves the first false.
  if (is_kicc_process_running(kAgentImage)) return {false, true, "EzCardCA 가 이미 실행 중입니다."};
  const std::string path = agent_program_path();
  const std::filesystem::path program(path);
  auto started = platform::start_detached_program(program, program.parent_path());
  if (!started) return {false, false, "EzCardCA 실행 실패: " + started.error() + ". 설치 경로 확인 필요 (" + path + ")."};
  return {true, false, "EzCardCA 실행 요청 완료 (" + path + ")."};
}

}  // namespace hardware::payment
