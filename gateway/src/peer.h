#pragma once
// Which devices may use the relay. It serves the shop's own network, so a
// connection from any other address is closed before it is read.

#include <boost/asio/ip/address.hpp>

namespace gateway {

// Loopback, the private ranges (10/8, 172.16/12, 192.168/16, fc00::/7) and
// link-local (169.254/16, fe80::/10); IPv4-mapped IPv6 by its IPv4 address.
bool is_shop_network_peer(const boost::asio::ip::address& address);

}  // namespace gateway
