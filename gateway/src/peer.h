#pragma once
// Which devices may use the relay. It serves the shop's own network, so a
// connection from any other address is closed before it is read, and the
// refusal is logged so that a device set up on the wrong network is found.

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <map>

namespace gateway {

// Loopback, the private ranges (10/8, 172.16/12, 192.168/16, fc00::/7) and
// link-local (169.254/16, fe80::/10); IPv4-mapped IPv6 by its IPv4 address.
bool is_shop_network_peer(const boost::asio::ip::address& address);

// Why the relay refuses a peer outside the shop's network, for the log.
inline constexpr const char* kNotShopNetwork =
    "not on the shop's network (loopback, 10/8, 172.16/12, 192.168/16, 169.254/16, fc00::/7 or fe80::/10)";

// The address the POS's own web interface connects from: 127.0.0.1 or ::1
// (IPv4-mapped too). Other loopback addresses count as devices of their own.
bool is_pos_own_address(const boost::asio::ip::address& address);

// Which refusals to log: each address at most once a minute, so that a host
// that knocks again and again cannot fill the log. It remembers a bounded
// number of addresses; beyond them, new ones go unlogged until a minute has
// passed for the others.
class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kInterval = std::chrono::minutes(1);
  static constexpr std::size_t kMostAddresses = 4096;

  // True when a refusal of `address` at `now` is to be logged.
  bool should_log(const boost::asio::ip::address& address, Clock::time_point now);

 private:
  std::map<boost::asio::ip::address, Clock::time_point> last_logged_;
};

}  // namespace gateway
