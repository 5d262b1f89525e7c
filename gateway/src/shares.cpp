/*
 * Decides which connection loses its place when a new one arrives. admit() picks the one to drop,
 * charges the take to the per-second limits if it belongs to another address, and changes the
 * holdings last, so a refusal leaves them as they were. per_peer_ counts the entries of held_ by
 * address and keeps no zero counts, so the two must change together. touch() and establish() steer
 * later choices through idle times and ranks.
 */
#include "shares.h"

#include <algorithm>

#include "peer.h"

namespace gateway {

namespace {

using Address = boost::asio::ip::address;

constexpr const char* kOutranked = "the relay is full, and every connection on it ranks above this address";
constexpr const char* kTakingTooFast =
    "the relay is full, and this address has taken as many places as it may this second";
constexpr const char* kFloodTooFast =
    "the relay is full, and unknown addresses have taken as many places as they may this second";

}  // namespace

// `connection` must be an id not held now: emplace would ignore a repeated one while the address's
// count still rose.
ConnectionShares::Admission ConnectionShares::admit(std::uint64_t connection, const Address& peer,
                                                    Clock::time_point now) {
  Admission admission;
  const auto own = per_peer_.find(peer);
  const std::size_t holds = own == per_peer_.end() ? 0 : own->second;
  // This applies even when the relay has room. With `holds` at zero the address has nothing to
  // give up, whatever the limit.
  if (holds > 0 && holds >= limits_.connections_per_address) {
    // Its own place: it costs no other address anything.
    admission.dropped = idlest_of_largest([&peer](const Address& address) { return address == peer; });
  } else if (held_.size() >= limits_.max_connections) {
    const std::uint64_t newcomer = rank(peer);
    admission.dropped = gives_way_to(peer, newcomer);
    if (!admission.dropped) {
      admission.refused = kOutranked;
      return admission;
    }
    if (admission.dropped->peer != peer) {
      // Windows a second old would start afresh at their next use anyway, so erasing them loses
      // nothing and keeps the map from growing with each address seen.
      if (taken_by_address_.size() > 2 * kMostKnown) {
        std::erase_if(taken_by_address_,
                      [now](const auto& entry) { return now - entry.second.since >= std::chrono::seconds(1); });
      }
      Taken& by_address = taken_by_address_[peer];
      if (!has_room(by_address, limits_.places_taken_per_address_per_second, now)) {
        // Replacing the whole admission also clears `dropped`, since the chosen connection keeps
        // its place.
        admission = Admission{kTakingTooFast, std::nullopt};
        return admission;
      }
      if (newcomer == kUnknown && !has_room(taken_by_unknown_, limits_.places_taken_per_second, now)) {
        admission = Admission{kFloodTooFast, std::nullopt};
        return admission;
      }
      // Counted only after both limits have passed, so a newcomer stopped by the shared limit uses
      // up none of its address's own.
      ++by_address.count;
      if (newcomer == kUnknown) ++taken_by_unknown_.count;
    }
  }
  if (admission.dropped) release(admission.dropped->connection);
  held_.emplace(connection, Held{peer, now});
  ++per_peer_[peer];
  return admission;
}

void ConnectionShares::touch(std::uint64_t connection, Clock::time_point now) {
  if (const auto held = held_.find(connection); held != held_.end()) held->second.last_active = now;
}

void ConnectionShares::establish(std::uint64_t connection) {
  const auto held = held_.find(connection);
  if (held == held_.end() || rank(held->second.peer) != kUnknown || known_.size() >= kMostKnown) return;
  // Ranks start at 1, leaving 0 to the POS. Entries are never removed, so size() + 1 is unique and
  // later addresses rank lower.
  known_.emplace(held->second.peer, known_.size() + 1);
}

void ConnectionShares::release(std::uint64_t connection) {
  const auto held = held_.find(connection);
  if (held == held_.end()) return;
  const auto count = per_peer_.find(held->second.peer);
  if (--count->second == 0) per_peer_.erase(count);
  held_.erase(held);
}

std::uint64_t ConnectionShares::rank(const Address& address) const {
  if (is_pos_own_address(address)) return 0;
  const auto known = known_.find(address);
  return known == known_.end() ? kUnknown : known->second;
}

bool ConnectionShares::has_room(Taken& taken, std::size_t most, Clock::time_point now) {
  // The second runs from the first check after the old one expired, not from whole clock seconds.
  if (now - taken.since >= std::chrono::seconds(1)) taken = Taken{now, 0};
  return taken.count < most;
}

std::optional<ConnectionShares::Dropped> ConnectionShares::gives_way_to(const Address& peer,
                                                                        std::uint64_t newcomer) const {
  // An unknown address's newcomer may take an unknown address's place; any
  // other only a lower ranked one. The lowest ranked give way first.
  std::optional<std::uint64_t> lowest;
  // With ranks 1 and 2 and an unknown address connected, a newcomer of rank 2 displaces the
  // unknown one. With only 1 and 2 left, nothing ranks below it and it falls back to its own
  // connections.
  for (const auto& [address, count] : per_peer_) {
    const std::uint64_t held = rank(address);
    if (held > newcomer || (held == kUnknown && newcomer == kUnknown)) lowest = std::max(lowest.value_or(0), held);
  }
  if (lowest) return idlest_of_largest([this, lowest](const Address& address) { return rank(address) == *lowest; });
  return idlest_of_largest([&peer](const Address& address) { return address == peer; });
}

template <class Picks>
std::optional<ConnectionShares::Dropped> ConnectionShares::idlest_of_largest(Picks gives_way) const {
  // The largest count is found first, then the idlest among its holders. If three addresses hold
  // two equally idle connections each, the lowest id goes; its address then holds one, so the next
  // choice falls on the other two.
  std::size_t most = 0;
  for (const auto& [address, count] : per_peer_) {
    if (gives_way(address)) most = std::max(most, count);
  }
  std::optional<std::pair<std::uint64_t, const Held*>> idlest;
  for (const auto& [id, held] : held_) {
    if (!gives_way(held.peer) || per_peer_.at(held.peer) != most) continue;
    // The earlier connection among equally idle ones.
    if (!idlest || held.last_active < idlest->second->last_active) idlest = std::pair{id, &held};
  }
  if (!idlest) return std::nullopt;
  return Dropped{idlest->first, idlest->second->peer};
}

}  // namespace gateway
