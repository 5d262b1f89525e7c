#include "peer.h"

#include <gtest/gtest.h>

namespace {

TEST(ShopNetworkPeer, AdmitsLoopbackPrivateAndLinkLocalAddressesOnly) {
  struct Case {
    const char* address;
    bool admitted;
  } cases[] = {
      {"127.0.0.1", true},       {"127.255.0.9", true},     {"10.1.2.3", true},
      {"172.16.0.1", true},      {"172.31.255.255", true},  {"172.32.0.1", false},
      {"172.15.255.255", false}, {"192.168.1.10", true},    {"192.169.0.1", false},
      {"169.254.3.4", true},     {"8.8.8.8", false},        {"100.64.0.1", false},
      {"0.0.0.0", false},        {"::1", true},             {"fe80::1", true},
      {"fd12:3456::1", true},    {"fc00::1", true},         {"2001:db8::1", false},
      {"::ffff:192.168.0.5", true}, {"::ffff:8.8.8.8", false}, {"::", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gateway::is_shop_network_peer(boost::asio::ip::make_address(c.address)), c.admitted) << c.address;
  }
}

}  // namespace
