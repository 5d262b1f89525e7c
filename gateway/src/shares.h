#pragma once
// Who holds the relay's connections. One host must not lock the shop's other
// devices out by holding every connection, and a flood of newcomers must not
// push out the devices the shop already uses:
// - an address at its share (`connections_per_address`) gives up its own
//   longest idle connection for its new one;
// - when the relay is full, a newcomer takes the place of a connection that
//   ranks below it, else of its own address's longest idle one, or is
//   refused. The POS's own address (its web interface on this computer)
//   ranks first; then the addresses the shop knows, in the order it came to
//   know them; then every other address. An address becomes known once one
//   of its connections has lived and exchanged messages (the relay calls
//   establish()), so the shop's devices outrank whoever comes after them,
//   and a newcomer from an unknown address can take the place of another
//   unknown address's connection only. Among the connections that may give
//   way, the lowest ranked go first, then the longest idle connection of the
//   addresses holding the most;
// - an address takes at most `places_taken_per_address_per_second` places of
//   other addresses' connections a second, and newcomers from unknown
//   addresses take at most `places_taken_per_second` between them.
// Idle means: nothing received from the device (a request, a frame, a pong)
// for the longest time. Not thread-safe; the relay calls it under its lock.

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "gateway/lan_bus.h"

namespace gateway {

class ConnectionShares {
 public:
  using Clock = std::chrono::steady_clock;
  // The addresses it remembers as known; later ones stay unknown, so that a
  // flood of addresses cannot push the shop's devices out of its memory.
  static constexpr std::size_t kMostKnown = 1024;

  explicit ConnectionShares(const LanBusLimits& limits) : limits_(limits) {}

  // A connection that gave way for a new one; it no longer counts.
  struct Dropped {
    std::uint64_t connection;
    boost::asio::ip::address peer;
  };
  struct Admission {
    const char* refused = nullptr;  // why the new connection is refused, for the log
    std::optional<Dropped> dropped;  // the connection that gave way for it, if any
  };
  // Counts the new connection unless it is refused.
  Admission admit(std::uint64_t connection, const boost::asio::ip::address& peer, Clock::time_point now);

  // The device sent something.
  void touch(std::uint64_t connection, Clock::time_point now);
  // The connection has lived and exchanged messages: its address is known
  // from now on.
  void establish(std::uint64_t connection);
  // The connection has ended; nothing when it was dropped before.
  void release(std::uint64_t connection);

  std::size_t size() const { return held_.size(); }

 private:
  // Lower ranks keep their places: the POS's own address, then the known
  // addresses by the order they became known, then kUnknown.
  static constexpr std::uint64_t kUnknown = UINT64_MAX;
  std::uint64_t rank(const boost::asio::ip::address& address) const;

  // The longest idle connection of the addresses that hold the most among
  // those `gives_way` picks; none when it picks no address.
  template <class Picks>
  std::optional<Dropped> idlest_of_largest(Picks gives_way) const;
  // The connection that gives way for a newcomer of `peer`, of rank
  // `newcomer`: a lower ranked one, else one of its own address; none when
  // every connection outranks it.
  std::optional<Dropped> gives_way_to(const boost::asio::ip::address& peer, std::uint64_t newcomer) const;

  // Places taken from other addresses within one second.
  struct Taken {
    Clock::time_point since;
    std::size_t count = 0;
  };
  // Whether `taken` is below `most` at `now` (a new second starts it afresh).
  static bool has_room(Taken& taken, std::size_t most, Clock::time_point now);

  struct Held {
    boost::asio::ip::address peer;
    Clock::time_point last_active;
  };
  const LanBusLimits limits_;
  std::map<std::uint64_t, Held> held_;
  std::map<boost::asio::ip::address, std::size_t> per_peer_;
  std::map<boost::asio::ip::address, std::uint64_t> known_;  // the rank of each known address
  std::map<boost::asio::ip::address, Taken> taken_by_address_;
  Taken taken_by_unknown_;
};

}  // namespace gateway
