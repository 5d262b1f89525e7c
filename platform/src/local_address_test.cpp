/*
 * Checks the parsing of a route table and the choice of an address on fixed data, so no network is
 * needed. The names parsed from the one table feed all the address cases.
 */
#include "platform/local_address.h"

#include <gtest/gtest.h>

namespace {

TEST(LocalAddress, TakesTheFirstInterfaceInListOrderThatCarriesADefaultRoute) {
  const std::string table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
      "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "eth1\t00000000\t010010AC\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "wlan0\t00000000\t0201A8C0\t0003\t0\t0\t700\t00000000\t0\t0\t0\n";
  // wlan0 has two default routes but is listed once; eth0 has only a subnet route and is left out.
  const auto routed = platform::default_route_interfaces(table);
  EXPECT_EQ(routed, (std::vector<std::string>{"wlan0", "eth1"}));

  struct Case {
    std::vector<std::pair<std::string, std::string>> interfaces;
    std::string address;
  } cases[] = {
      {{{"lo", "127.0.0.1"}, {"eth0", "192.168.0.7"}, {"eth1", "172.16.0.5"}, {"wlan0", "192.168.1.20"}},
       "172.16.0.5"},
      {{{"wlan0", "192.168.1.20"}, {"wlan0", "192.168.1.21"}, {"eth1", "172.16.0.5"}}, "192.168.1.20"},
      {{{"lo", "127.0.0.1"}, {"eth0", "192.168.0.7"}}, ""},
      {{}, ""},
  };
  // In the first case eth1 wins although the table names wlan0 first, because eth1 comes earlier
  // among the addresses.
  for (const auto& c : cases) EXPECT_EQ(platform::first_default_route_address(c.interfaces, routed), c.address);
  EXPECT_TRUE(platform::default_route_interfaces("Iface\tDestination\n").empty());
}

}  // namespace
