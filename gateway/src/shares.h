#pragma once
// Each address's share of the relay's connections. One host must not lock
// the shop's other devices out by holding every connection, and a full relay
// must not lock a device out either, so a new connection always gets in:
// - from an address at its share (`per_address`), it takes the place of that
//   address's longest idle connection;
// - when the relay is full, the longest idle connection among the addresses
//   holding the most gives way (among all of them when several hold as many).
// The POS's own address (its web interface on this computer) keeps its share
// reserved: on a full relay its connections give way only when nothing else
// is open; at its share, its own new one takes the place of its idlest.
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

  // A connection that gave way for a new one; it no longer counts.
  struct Dropped {
    std::uint64_t connection;
    boost::asio::ip::address peer;
  };
  // Counts the new connection; the one that gives way for it, if any.
  std::optional<Dropped> admit(std::uint64_t connection, const boost::asio::ip::address& peer,
                               Clock::time_point now);

  // The device sent something.
  void touch(std::uint64_t connection, Clock::time_point now);
  // The connection has ended; nothing when it was dropped before.
  void release(std::uint64_t connection);

  std::size_t size() const { return held_.size(); }

 private:
  // The longest idle connection of the addresses that hold the most among
  // those `gives_way` picks; none when it picks no address.
  template <class Picks>
  std::optional<Dropped> idlest_of_largest(Picks gives_way) const;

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
