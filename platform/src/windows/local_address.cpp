// The addresses and routes of Windows: GetAdaptersAddresses, in the system's
// adapter order; an adapter with an IPv4 gateway carries a default route.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

#include "../native.h"
#include "platform/process.h"

namespace platform::native {

// Gives the IPv4 addresses of the adapters that are up, paired with the adapter's name, and the
// names of those with an IPv4 gateway.
Result<InterfaceAddresses> interface_addresses() {
  constexpr ULONG kFlags = GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                           GAA_FLAG_SKIP_DNS_SERVER;
  std::vector<unsigned char> buffer(16 * 1024);
  ULONG size = static_cast<ULONG>(buffer.size());
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // The starting value of rc lets the loop run at least once. When the buffer is too small the
  // call puts the needed size into size, and the next round grows the buffer to it. Adapters may
  // appear in between, hence several attempts; after the fourth the overflow is returned as an
  // error.
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    rc = GetAdaptersAddresses(AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (rc == ERROR_NO_DATA) return InterfaceAddresses{};
  if (rc != NO_ERROR) return Error{os_error_text(static_cast<int>(rc))};

  InterfaceAddresses found;
  // The list and its strings lie inside the buffer, which must stay unchanged during the walk.
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp) continue;
    const std::string name = adapter->AdapterName ? adapter->AdapterName : "";
    for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(unicast->Address.lpSockaddr);
      if (!v4 || v4->sin_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) found.addresses.emplace_back(name, text);
    }
    for (auto* gateway = adapter->FirstGatewayAddress; gateway; gateway = gateway->Next) {
      if (gateway->Address.lpSockaddr && gateway->Address.lpSockaddr->sa_family == AF_INET) {
        found.default_route_interfaces.push_back(name);
        // One IPv4 gateway is enough; going on could list the adapter twice.
        break;
      }
    }
  }
  return found;
}

}  // namespace platform::native
