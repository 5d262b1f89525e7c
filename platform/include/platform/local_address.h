#pragma once
// This computer's IPv4 address on the shop's network: the first IPv4
// address of the first interface (in the system's interface order) that
// carries a default route.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace platform {

// Dotted decimal ("192.168.0.12"). Failure texts:
// "The Local IP Address wasn't available in the network interfaces list/table"
// when no such address exists, and "An error occurred executing the
// underlying strategy error.\n" followed by the system's message when the
// routing table or the interface list cannot be read.
Result<std::string> local_ipv4_address();

// The interfaces with a route to 0.0.0.0 in a routing table in the form of
// /proc/net/route.
std::vector<std::string> default_route_interfaces(std::string_view route_table);

// The address of the first (interface, address) pair whose interface carries
// a default route; empty when there is none.
std::string first_default_route_address(const std::vector<std::pair<std::string, std::string>>& interface_addresses,
                                        const std::vector<std::string>& default_route_interfaces);

}  // namespace platform
