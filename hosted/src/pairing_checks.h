#pragma once
// Which store and device a signed-in session is paired with, as the service
// last checked it in the database. Admission charges a request to its
// session's store and device, and realtime admits a store's topic to the
// store's sessions: both ask here, so that a session's pairing is read once
// per access token rather than once per request or per heartbeat of every
// channel. A check is kept for its token's lifetime (never past the time the
// pairing itself ends); a new token is checked again; and whatever may end or
// move a pairing (a device revoked, a session bound elsewhere or signed out)
// is announced by the database, and the checks of those users are forgotten
// at once. Safe to call from any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "caller.h"

namespace hosted {

class Connection;

struct Pairing {
  std::string store;
  std::string device;  // the row of the paired device
  bool operator==(const Pairing&) const = default;
};

// The notification channel on which the database names the users whose
// pairing may have changed (one user id per notification).
inline constexpr const char* kPairingChangesChannel = "pos_pairing_changes";

class PairingChecks {
 public:
  // The kept check of the caller's token: nullopt when there is none (then
  // `check` asks the database). The inner value is empty for a session paired
  // with no store.
  std::optional<std::optional<Pairing>> kept(const Caller& caller, std::int64_t now) const;

  // The pairing of the caller's session: the kept check, else read from the
  // database on `conn` (and kept). Empty for callers that are no signed-in
  // session and for sessions paired with no store. Throws when the database
  // cannot answer.
  std::optional<Pairing> check(Connection& conn, const Caller& caller);

  // Forgets the checks of these users (all users when empty).
  void forget(const std::vector<std::string>& users);

 private:
  struct Kept {
    std::optional<Pairing> pairing;
    std::int64_t until = 0;  // unix seconds
  };
  using Key = std::pair<std::string, std::int64_t>;  // user, token expiry

  void prune(std::int64_t now);

  mutable std::mutex mutex_;
  std::map<Key, Kept> kept_;
  // Moves on at every forget: a check read before it may be stale and is
  // answered but not kept.
  std::uint64_t generation_ = 0;
  std::int64_t next_prune_ = 0;
};

// The expiry ("exp") of the caller's token; 0 when it has none.
std::int64_t token_expiry(const Caller& caller);

}  // namespace hosted
