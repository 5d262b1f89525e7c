#pragma once
// The card-approval agent's two programs: the agent ("EasyCard.exe", called
// EzCardCA in the cashier's texts) and its card reader program
// ("EzMSR.exe"). Checks, forced stops and the start of the agent, each run
// once: waiting for the agent to come up is the caller's business.

#include <array>
#include <string>
#include <string_view>

#include "commands/record_reader.h"
#include "platform/process_list.h"
#include "platform/result.h"

namespace hardware::payment {

inline constexpr std::string_view kAgentImage = "EasyCard.exe";
inline constexpr std::string_view kCardReaderImage = "EzMSR.exe";
// Where the agent is installed unless the setting "kicc_agent_path" says
// otherwise.
inline constexpr std::string_view kDefaultAgentProgramPath = "C:\\KICC\\EasyCardK\\EasyCard.exe";

std::string agent_program_path();

// Every failure reads as not running.
bool is_kicc_process_running(std::string_view image);

struct ProcessCheckResult {
  bool ezcardca_running = false;
  bool ezmsr_running = false;
  bool platform_supported = true;
};

enum class StopOutcome { ok, permission_denied, failed };

struct ProcessStopResult {
  StopOutcome outcome = StopOutcome::ok;
  bool was_running = false;
  std::string message;
};

struct ProcessStartResult {
  bool started = false;
  bool already_running = false;
  std::string message;
};

inline constexpr std::string_view kAgentInUseText =
    "EASYCARD_AGENT_IN_USE: 단말 요청이 처리 중이라 EzCardCA를 종료하지 않았습니다. 거래가 끝난 뒤 다시 시도해주세요.";

ProcessCheckResult kicc_check_processes();
ProcessStopResult kicc_kill_ezmsr();
// Refused with kAgentInUseText while an exchange holds the agent: stopping it
// then would lose that exchange's reply, a charge nobody learns of. The stop
// holds the busy flag itself, so no exchange starts while it runs.
platform::Result<ProcessStopResult> kicc_kill_ezcardca();
ProcessStartResult kicc_start_ezcardca();

// The cashier's texts of one stop command.
struct StopTexts {
  std::string_view not_running;
  std::string_view stopped;
  std::string_view permission_denied;
  std::string_view failed_prefix;  // followed by "exit=Some(code) output"
};
extern const StopTexts kEzmsrStopTexts;
extern const StopTexts kEzcardcaStopTexts;

// What a forced stop that ran gives: ok on exit code 0, permission_denied
// when its output speaks of denied access, failed otherwise.
ProcessStopResult stop_result_from_output(const StopTexts& texts, const platform::StopOutput& output);

}  // namespace hardware::payment

template <>
struct commands::ChoiceNames<hardware::payment::StopOutcome> {
  static constexpr std::array<std::string_view, 3> names = {"ok", "permission_denied", "failed"};
};

template <>
struct commands::RecordFields<hardware::payment::ProcessCheckResult> {
  using R = hardware::payment::ProcessCheckResult;
  static constexpr std::string_view name = "ProcessCheckResult";
  static constexpr auto fields =
      std::make_tuple(field("ezcardca_running", &R::ezcardca_running, Presence::required),
                      field("ezmsr_running", &R::ezmsr_running, Presence::required),
                      field("platform_supported", &R::platform_supported, Presence::required));
};

template <>
struct commands::RecordFields<hardware::payment::ProcessStopResult> {
  using R = hardware::payment::ProcessStopResult;
  static constexpr std::string_view name = "ProcessStopResult";
  static constexpr auto fields = std::make_tuple(field("outcome", &R::outcome, Presence::required),
                                                 field("was_running", &R::was_running, Presence::required),
                                                 field("message", &R::message, Presence::required));
};

template <>
struct commands::RecordFields<hardware::payment::ProcessStartResult> {
  using R = hardware::payment::ProcessStartResult;
  static constexpr std::string_view name = "ProcessStartResult";
  static constexpr auto fields = std::make_tuple(field("started", &R::started, Presence::required),
                                                 field("already_running", &R::already_running, Presence::required),
                                                 field("message", &R::message, Presence::required));
};
