// The count of this process's handles, which on Windows hold its sockets,
// and its working set.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include "mod_test_clients.h"

namespace lan_bus_test {

std::size_t open_descriptors() {
  DWORD handles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handles);
  return handles;
}

std::size_t resident_bytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.WorkingSetSize;
}

}  // namespace lan_bus_test
