/*
 * Finds this machine's IPv4 address by taking the first listed interface that also carries a
 * default route. The route table's text is reduced to interface names, those names are matched
 * against the (interface, address) pairs, and the outermost function fetches both lists from the
 * native layer and turns an empty match into an error. The two inner steps depend on nothing but
 * their arguments.
 */
#include "platform/local_address.h"

#include <algorithm>
#include <sstream>

#include "native.h"

namespace platform {
namespace {

constexpr std::string_view kNoAddress = "The Local IP Address wasn't available in the network interfaces list/table";

Error strategy_error(const std::string& system_message) {
  return error("An error occurred executing the underlying strategy error.\n" + system_message);
}

}  // namespace

std::vector<std::string> default_route_interfaces(std::string_view route_table) {
  std::vector<std::string> interfaces;
  std::istringstream lines{std::string(route_table)};
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, destination;
    // A row with fewer than two fields is skipped. An interface with several default routes is
    // kept once, at its first place.
    if (fields >> name >> destination && destination == "00000000" &&
        std::find(interfaces.begin(), interfaces.end(), name) == interfaces.end()) {
      interfaces.push_back(name);
    }
  }
  return interfaces;
}

std::string first_default_route_address(const std::vector<std::pair<std::string, std::string>>& interface_addresses,
                                        const std::vector<std::string>& default_route_interfaces) {
  // The order of the addresses decides, not that of the routes.
  for (const auto& [name, address] : interface_addresses) {
    if (std::find(default_route_interfaces.begin(), default_route_interfaces.end(), name) !=
        default_route_interfaces.end()) {
      return address;
    }
  }
  return "";
}

Result<std::string> local_ipv4_address() {
  auto found = native::interface_addresses();
  if (!found) return strategy_error(found.error());
  std::string address = first_default_route_address(found->addresses, found->default_route_interfaces);
  if (address.empty()) return error(std::string(kNoAddress));
  return address;
}

}  // namespace platform
