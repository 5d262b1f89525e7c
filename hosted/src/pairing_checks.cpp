/*
 * Answers pairing lookups from a map and falls back to a database query that runs without the
 * mutex held. check asks kept first, then stores what it read unless forget ran meanwhile. Expired
 * entries are ignored by kept and swept out by prune.
 */
#include "pairing_checks.h"

#include <algorithm>

#include "store_pairing.h"

namespace hosted {

namespace {

// Expired checks are swept out at most this often.
constexpr std::int64_t kPruneSeconds = 60;

}  // namespace

std::int64_t token_expiry(const Caller& caller) {
  auto it = caller.claims.find("exp");
  return it != caller.claims.end() && it->is_number() ? static_cast<std::int64_t>(it->get<double>()) : 0;
}

std::optional<std::optional<Pairing>> PairingChecks::kept(const Caller& caller, std::int64_t now) const {
  auto user = session_user_of(caller);
  // A caller without a session user gets a present but empty pairing, which ends check before it
  // dereferences the user.
  if (!user) return std::optional<Pairing>();
  std::lock_guard lock(mutex_);
  auto it = kept_.find({*user, token_expiry(caller)});
  if (it == kept_.end() || it->second.until <= now) return std::nullopt;
  return it->second.pairing;
}

std::optional<Pairing> PairingChecks::check(Connection& conn, const Caller& caller) {
  const auto now = unix_now();
  if (auto known = kept(caller, now)) return *known;
  const auto user = *session_user_of(caller);
  const auto expiry = token_expiry(caller);
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    generation = generation_;
  }
  auto found = session_pairings(conn, {user});
  std::optional<Pairing> pairing;
  std::int64_t until = expiry;
  if (auto it = found.find(user); it != found.end()) {
    pairing = Pairing{it->second.store, it->second.device};
    // The earlier end wins: a token expiry of 1000 and a pairing valid until 900 keep the entry
    // until 900.
    until = std::min(until, it->second.valid_until);
  }
  std::lock_guard lock(mutex_);
  if (generation == generation_) {
    kept_[{user, expiry}] = Kept{pairing, until};
    prune(now);
  }
  return pairing;
}

void PairingChecks::forget(const std::vector<std::string>& users) {
  std::lock_guard lock(mutex_);
  ++generation_;
  if (users.empty()) {
    kept_.clear();
    return;
  }
  std::erase_if(kept_, [&](const auto& entry) {
    return std::find(users.begin(), users.end(), entry.first.first) != users.end();
  });
}

// Expects the caller to hold the mutex, as check does; a std::mutex must not be locked twice by
// one thread.
void PairingChecks::prune(std::int64_t now) {
  if (now < next_prune_) return;
  next_prune_ = now + kPruneSeconds;
  std::erase_if(kept_, [&](const auto& entry) { return entry.second.until <= now; });
}

}  // namespace hosted
