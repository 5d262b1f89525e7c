#pragma once
// The card-approval agent's two programs: the agent ("EasyCard.exe", called
// EzCardCA in the cashier's texts) and its card reader program
// ("EzMSR.exe"). Checks, forced stops and the start of the agent, each run
// once: waiting for the agent to come up is the caller's business.

#include <string>
#include <string_view>

#include "platform/process_list.h"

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
std::string_view stop_outcome_name(StopOutcome outcome);  // "ok", "permission_denied", "failed"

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

ProcessCheckResult kicc_check_processes();
ProcessStopResult kicc_kill_ezmsr();
ProcessStopResult kicc_kill_ezcardca();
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
