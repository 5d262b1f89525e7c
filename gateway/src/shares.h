#pragma once
// Each address's share of the relay's connections. One host must not lock
// the shop's other devices out by holding every connection, so:
// - an address holds at most `per_address` connections; a new one from an
//   address at its share takes the place of that address's longest idle one;
// - when the relay is full, a new address still gets in: the address holding
//   the most connections, when that is more than an even split of the relay
//   among the addresses (the new one counted), gives up its longest idle one.
//   Otherwise the new connection is refused.
// Idle means: nothing received from the device (a request, a frame, a pong)
// for the longest time. Not thread-safe; the relay calls it under its lock.

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace gateway {

class ConnectionShares {
 public:
  using Clock = std::chrono::steady_clock;

  ConnectionShares(std::size_t max_connections, std::size_t per_address)
      : max_connections_(max_connections), per_address_(per_address) {}

  struct Dropped {
    std::uint64_t connection;
    boost::asio::ip::address peer;
  };
  struct Admission {
    bool admitted = false;
    // The connection that gives way for it; it no longer counts.
    std::optional<Dropped> dropped;
  };
  Admission admit(std::uint64_t connection, const boost::asio::ip::address& peer, Clock::time_point now);

  // The device sent something.
  void touch(std::uint64_t connection, Clock::time_point now);
  // The connection has ended; nothing when it was dropped before.
  void release(std::uint64_t connection);

  std::size_t size() const { return held_.size(); }

 private:
  std::uint64_t longest_idle_of(const boost::asio::ip::address& peer) const;

  struct Held {
    boost::asio::ip::address peer;
    Clock::time_point last_active;
  };
  const std::size_t max_connections_;
  const std::size_t per_address_;
  std::map<std::uint64_t, Held> held_;
  std::map<boost::asio::ip::address, std::size_t> per_peer_;
};

}  // namespace gateway
