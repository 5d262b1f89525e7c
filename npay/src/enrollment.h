#pragma once
// Checkpoint enrollment: in this system no checkpoint server is configured,
// so the commands report the attempt file, check what an administrator
// submits and refuse with fixed codes. Two process-wide slots stand behind
// them: the pending preview (always empty here) and the store session.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "commands/record_reader.h"
#include "platform/result.h"
#include "records.h"

namespace npay {

struct EnrollmentStatus {
  std::string state;                       // "blocked" or "reconciliationRequired"
  std::optional<std::string> operationId;  // of a readable attempt
  bool canResubmit = false;
  bool resultLookupSupported = false;
  std::string reason;
};

// What the attempt file says about enrollment; never fails.
EnrollmentStatus checkpoint_enrollment_status(const std::filesystem::path& app_data_dir);

// Empties the pending preview, then refuses: the error code of every path.
std::string checkpoint_enrollment_preview(const std::filesystem::path& app_data_dir, PreviewInput input);

// Takes the pending preview, which is never there: the error code.
std::string checkpoint_enrollment_confirm(const std::filesystem::path& app_data_dir, const Confirmation& input);

// Keeps the session (or none) and drops any pending preview.
platform::Result<void> checkpoint_configure(std::optional<Session> session);

// The fixed answer of npay_connect_readiness.
nlohmann::json connect_readiness();

}  // namespace npay

namespace commands {

template <>
struct RecordFields<npay::EnrollmentStatus> {
  using S = npay::EnrollmentStatus;
  static constexpr std::string_view name = "EnrollmentStatus";
  static constexpr auto fields = std::make_tuple(
      field("state", &S::state, Presence::required), field("operationId", &S::operationId, Presence::optional),
      field("canResubmit", &S::canResubmit, Presence::required),
      field("resultLookupSupported", &S::resultLookupSupported, Presence::required),
      field("reason", &S::reason, Presence::required));
};

}  // namespace commands
