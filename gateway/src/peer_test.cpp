/*
 * Checks the address rules at the edges of their ranges, and RefusalLog with times passed in by
 * hand, so nothing here sleeps or opens a socket.
 */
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

TEST(ShopNetworkPeer, ThePosOwnAddressIsTheLoopbackItConnectsFrom) {
  for (const char* own : {"127.0.0.1", "::1", "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(gateway::is_pos_own_address(boost::asio::ip::make_address(own))) << own;
  }
  for (const char* other : {"127.0.0.2", "192.168.0.10", "::ffff:127.0.0.2", "fe80::1"}) {
    EXPECT_FALSE(gateway::is_pos_own_address(boost::asio::ip::make_address(other))) << other;
  }
}

// A host that knocks again and again is logged once a minute, each address
// on its own clock.
TEST(ShopNetworkPeer, ARefusedAddressIsLoggedAtMostOnceAMinute) {
  using namespace std::chrono_literals;
  gateway::RefusalLog log;
  const auto t0 = gateway::RefusalLog::Clock::time_point{} + 1h;
  const auto kiosk = boost::asio::ip::make_address("100.64.0.1");
  const auto other = boost::asio::ip::make_address("8.8.8.8");
  EXPECT_TRUE(log.should_log(kiosk, t0));
  EXPECT_FALSE(log.should_log(kiosk, t0 + 1s));
  EXPECT_TRUE(log.should_log(other, t0 + 30s));
  EXPECT_FALSE(log.should_log(kiosk, t0 + 59s));
  // Exactly 60 s is enough, as the interval is compared with `<`. The other address was logged at
  // 30 s, so at 60 s it has waited only half its minute and is due at 90 s.
  EXPECT_TRUE(log.should_log(kiosk, t0 + 60s));
  EXPECT_FALSE(log.should_log(other, t0 + 60s));
  EXPECT_TRUE(log.should_log(other, t0 + 90s));

  // However many addresses knock, what it remembers stays bounded, and once
  // a minute has passed every address is logged again.
  gateway::RefusalLog flooded;
  const auto base = boost::asio::ip::make_address_v4("100.64.0.0").to_uint();
  for (unsigned i = 0; i < gateway::RefusalLog::kMostAddresses + 10; ++i) {
    // The first 4096 addresses fill the memory; the ten after them are neither logged nor
    // remembered.
    EXPECT_EQ(flooded.should_log(boost::asio::ip::address_v4(base + i), t0), i < gateway::RefusalLog::kMostAddresses);
  }
  // This address was turned away in the loop. The full map is now swept, all entries being exactly
  // a minute old, and that makes room for it.
  EXPECT_TRUE(flooded.should_log(boost::asio::ip::address_v4(base + gateway::RefusalLog::kMostAddresses + 1), t0 + 60s));
  // The kiosk is base + 1, logged in the loop at t0; the sweep has removed it, so it enters as
  // new.
  EXPECT_TRUE(flooded.should_log(kiosk, t0 + 61s));
}

}  // namespace
