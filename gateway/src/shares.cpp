#include "shares.h"

#include <algorithm>

#include "peer.h"

namespace gateway {

std::optional<ConnectionShares::Dropped> ConnectionShares::admit(std::uint64_t connection,
                                                                 const boost::asio::ip::address& peer,
                                                                 Clock::time_point now) {
  using Address = boost::asio::ip::address;
  const auto own = per_peer_.find(peer);
  const std::size_t holds = own == per_peer_.end() ? 0 : own->second;
  std::optional<Dropped> dropped;
  if (holds > 0 && holds >= per_address_) {
    dropped = idlest_of_largest([&peer](const Address& address) { return address == peer; });
  } else if (held_.size() >= max_connections_) {
    dropped = idlest_of_largest([](const Address& address) { return !is_pos_own_address(address); });
    if (!dropped) dropped = idlest_of_largest([](const Address&) { return true; });
  }
  if (dropped) release(dropped->connection);
  held_.emplace(connection, Held{peer, now});
  ++per_peer_[peer];
  return dropped;
}

void ConnectionShares::touch(std::uint64_t connection, Clock::time_point now) {
  if (const auto held = held_.find(connection); held != held_.end()) held->second.last_active = now;
}

void ConnectionShares::release(std::uint64_t connection) {
  const auto held = held_.find(connection);
  if (held == held_.end()) return;
  const auto count = per_peer_.find(held->second.peer);
  if (--count->second == 0) per_peer_.erase(count);
  held_.erase(held);
}

template <class Picks>
std::optional<ConnectionShares::Dropped> ConnectionShares::idlest_of_largest(Picks gives_way) const {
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
