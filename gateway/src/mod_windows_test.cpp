// The count of this process's handles, which on Windows hold its sockets.
#include <windows.h>

#include "mod_test_clients.h"

namespace lan_bus_test {

std::size_t open_descriptors() {
  DWORD handles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handles);
  return handles;
}

}  // namespace lan_bus_test
