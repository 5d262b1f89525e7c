#include "shares.h"

#include <algorithm>

namespace gateway {

ConnectionShares::Admission ConnectionShares::admit(std::uint64_t connection, const boost::asio::ip::address& peer,
                                                    Clock::time_point now) {
  Admission admission;
  const auto own = per_peer_.find(peer);
  const std::size_t holds = own == per_peer_.end() ? 0 : own->second;
  if (holds > 0 && holds >= per_address_) {
    admission.dropped = Dropped{longest_idle_of(peer), peer};
  } else if (held_.size() >= max_connections_) {
    const std::size_t addresses = per_peer_.size() + (holds == 0 ? 1 : 0);
    const std::size_t even_split = std::max<std::size_t>(1, max_connections_ / addresses);
    if (holds + 1 > even_split) return admission;
    // The address holding the most gives way; of two that hold as many, the
    // one whose longest idle connection has been idle longer.
    std::size_t most = even_split;
    for (const auto& [address, count] : per_peer_) {
      if (count < most) continue;
      const std::uint64_t idlest = longest_idle_of(address);
      const bool idler = admission.dropped &&
                         held_.at(idlest).last_active < held_.at(admission.dropped->connection).last_active;
      if (count > most || idler) {
        admission.dropped = Dropped{idlest, address};
        most = count;
      }
    }
    if (!admission.dropped) return admission;
  }
  if (admission.dropped) release(admission.dropped->connection);
  held_.emplace(connection, Held{peer, now});
  ++per_peer_[peer];
  admission.admitted = true;
  return admission;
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

std::uint64_t ConnectionShares::longest_idle_of(const boost::asio::ip::address& peer) const {
  std::optional<std::pair<Clock::time_point, std::uint64_t>> idlest;
  for (const auto& [connection, held] : held_) {
    if (held.peer != peer) continue;
    // The earlier connection among equally idle ones.
    if (!idlest || held.last_active < idlest->first) idlest = std::pair{held.last_active, connection};
  }
  return idlest->second;
}

}  // namespace gateway
