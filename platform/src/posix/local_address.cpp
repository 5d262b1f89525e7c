// The addresses and routes of Linux: /proc/net/route and getifaddrs.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>

#include "../native.h"
#include "platform/files.h"
#include "platform/local_address.h"
#include "platform/process.h"

namespace platform::native {

Result<InterfaceAddresses> interface_addresses() {
  // Read before the address list is allocated, so a failure here leaves nothing to free.
  auto table = read_file("/proc/net/route");
  if (!table) return Error{table.error()};
  InterfaceAddresses found;
  found.default_route_interfaces = default_route_interfaces(*table);

  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return Error{os_error_text(errno)};
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // An interface may have no address at all, which shows as a null pointer. One with several
    // IPv4 addresses gives a pair for each.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) found.addresses.emplace_back(entry->ifa_name, text);
  }
  // The names and addresses were copied into strings, so the list can go.
  freeifaddrs(list);

  return found;
}

}  // namespace platform::native
