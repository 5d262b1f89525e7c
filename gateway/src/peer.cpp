/*
 * Sorts peer addresses by numeric range and thins out the log of refusals. Both address checks
 * reduce an IPv4-mapped address to IPv4 first, so a peer gets the same answer in either form.
 * RefusalLog compares addresses as given and takes the time from its caller.
 */
#include "peer.h"

namespace gateway {

namespace {

// An IPv4-mapped IPv6 address as its IPv4 address.
boost::asio::ip::address unmapped(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

}  // namespace

bool is_shop_network_peer(const boost::asio::ip::address& peer) {
  using boost::asio::ip::address_v4;
  const boost::asio::ip::address address = unmapped(peer);
  if (address.is_v4()) {
    const address_v4::uint_type ip = address.to_v4().to_uint();
    auto in = [ip](address_v4::uint_type network, int prefix) {
      const address_v4::uint_type mask = prefix == 0 ? 0 : ~address_v4::uint_type{0} << (32 - prefix);
      return (ip & mask) == network;
    };
    return in(0x7F000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) ||
           in(0xA9FE0000, 16);
  }
  const auto v6 = address.to_v6();
  const auto bytes = v6.to_bytes();
  // Dropping the lowest bit lets both 0xFC and 0xFD pass, which makes the prefix 7 bits long.
  const bool unique_local = (bytes[0] & 0xFE) == 0xFC;
  return v6.is_loopback() || v6.is_link_local() || unique_local;
}

bool is_pos_own_address(const boost::asio::ip::address& peer) {
  const boost::asio::ip::address address = unmapped(peer);
  if (address.is_v4()) return address.to_v4() == boost::asio::ip::address_v4::loopback();
  return address.to_v6().is_loopback();
}

bool RefusalLog::should_log(const boost::asio::ip::address& address, Clock::time_point now) {
  const auto logged = last_logged_.find(address);
  if (logged != last_logged_.end()) {
    if (now - logged->second < kInterval) return false;
    // Only a logged refusal moves the time; suppressed ones do not prolong the silence.
    logged->second = now;
    return true;
  }
  if (last_logged_.size() >= kMostAddresses) {
    std::erase_if(last_logged_, [now](const auto& entry) { return now - entry.second >= kInterval; });
    if (last_logged_.size() >= kMostAddresses) return false;
  }
  last_logged_.emplace(address, now);
  return true;
}

}  // namespace gateway
