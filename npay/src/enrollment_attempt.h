#pragma once
// The enrollment attempt file: while it exists, an enrollment of this
// computer as a connect checkpoint may have reached the server, and must be
// reconciled before another can start. The system only ever reads it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/protect.h"
#include "platform/result.h"

namespace npay {

inline constexpr std::string_view kEnrollmentAttemptFileName = "npay-checkpoint-enrollment-attempt-v1.dpapi";
// Application, purpose and version: whatever protects an attempt file must
// use exactly this text.
inline constexpr std::string_view kEnrollmentAttemptEntropy = "local.mirelund.posapp:npay-enrollment-file:v1";
static_assert(kEnrollmentAttemptEntropy.size() == 45);
inline constexpr std::size_t kMaxAttemptFileBytes = 16384;
// Every failure to use an existing attempt file has this one code.
inline constexpr std::string_view kEnrollmentUncertain = "CONNECT_CHECKPOINT_ENROLLMENT_UNCERTAIN";

struct RecoveryCandidateV2 {
  std::uint8_t version = 0;
  nlohmann::json enrollment_request;  // an object
  std::string request_hash;
  std::string session_binding;
};

struct Attempt {
  std::optional<RecoveryCandidateV2> recovery;
  std::uint8_t version = 0;
  std::string operationId;
  std::string requestHash;
};

// None when there is no attempt file; the error kEnrollmentUncertain when
// the file exists but cannot be read, unprotected, parsed or validated.
platform::Result<std::optional<Attempt>> read_enrollment_attempt(const std::filesystem::path& app_data_dir);

// 36 bytes: lower-case hexadecimal digits with hyphens at 8, 13, 18 and 23.
bool is_canonical_uuid(std::string_view text);

// True when the attempt's recovery candidate disagrees with the attempt.
bool recovery_mismatch(const Attempt& attempt);

// Unprotects a blob of 1 byte to 16 MiB for the current user.
platform::Result<platform::SecretBytes> dpapi_transform(std::span<const std::uint8_t> blob, std::string_view entropy);

}  // namespace npay
