#include "enrollment.h"

#include <mutex>

#include "enrollment_attempt.h"
#include "platform/poisonable_mutex.h"
#include "platform/protect.h"
#include "platform/text.h"

namespace npay {
namespace {

constexpr std::size_t kMaxReasonCharacters = 1000;
constexpr std::size_t kMaxAccessTokenBytes = 16384;

// What a preview would leave for its confirmation; nothing produces one here.
struct PendingPreview {};

// The pending-preview slot is taken before the session slot, never the other
// way round.
struct Slots {
  platform::PoisonableMutex pending_lock;
  std::optional<PendingPreview> pending;  // guarded by pending_lock
  std::mutex session_lock;
  std::optional<Session> session;  // guarded by session_lock; nothing reads it yet
};

Slots& slots() {
  static Slots instance;
  return instance;
}

bool is_acceptable(const PreviewInput& input) {
  if (!is_canonical_uuid(input.adminAuthId)) return false;
  const std::string reason = platform::trim_unicode_space(input.reason);
  if (reason.empty() || platform::count_characters(reason) > kMaxReasonCharacters) return false;
  std::string token = platform::trim_unicode_space(input.adminAccessToken.text());
  const bool blank = token.empty();
  platform::wipe_text(token);
  return !blank && input.adminAccessToken.text().size() <= kMaxAccessTokenBytes;
}

}  // namespace

EnrollmentStatus checkpoint_enrollment_status(const std::filesystem::path& app_data_dir) {
  auto attempt = read_enrollment_attempt(app_data_dir);
  if (attempt && !*attempt) return {"blocked", std::nullopt, false, false, "CONNECT_CHECKPOINT_ENROLLMENT_DISABLED"};
  std::optional<std::string> operation_id;
  if (attempt) operation_id = (*attempt)->operationId;
  return {"reconciliationRequired", std::move(operation_id), false, false, std::string(kEnrollmentUncertain)};
}

std::string checkpoint_enrollment_preview(const std::filesystem::path& app_data_dir, PreviewInput input) {
  auto held = slots().pending_lock.lock();
  if (!held) return "CONNECT_CHECKPOINT_PREVIEW_CHANGED";
  slots().pending.reset();
  // An attempt on disk, readable or not, must be reconciled first.
  auto attempt = read_enrollment_attempt(app_data_dir);
  if (!attempt || *attempt) return std::string(kEnrollmentUncertain);
  return is_acceptable(input) ? "CONNECT_CHECKPOINT_UNCONFIGURED" : "CONNECT_CHECKPOINT_BAD_ENROLLMENT";
}

std::string checkpoint_enrollment_confirm(const std::filesystem::path&, const Confirmation&) {
  auto held = slots().pending_lock.lock();
  if (!held) return "CONNECT_CHECKPOINT_PREVIEW_CHANGED";
  // Nothing ever fills the slot here: there is no preview to confirm.
  slots().pending.reset();
  return "CONNECT_CHECKPOINT_PREVIEW_MISSING";
}

platform::Result<void> checkpoint_configure(std::optional<Session> session) {
  auto held = slots().pending_lock.lock();
  if (!held) return platform::error("CONNECT_CHECKPOINT_PREVIEW_CHANGED");
  slots().pending.reset();
  std::lock_guard session_held(slots().session_lock);
  slots().session = std::move(session);
  return {};
}

nlohmann::json connect_readiness() {
  return {{"contractVerified", false},
          {"reason", "Device access prohibited: framing, status and posType contract unverified"}};
}

}  // namespace npay
