// The process list of Windows: a ToolHelp32 snapshot, matched by image name
// (as tasklist's IMAGENAME filter does); TerminateProcess (as taskkill /F).

#include <windows.h>
#include <tlhelp32.h>

#include "../native.h"
#include "platform/process.h"
#include "platform/text.h"
#include "wide.h"

namespace platform::native {

// Finds running processes by image name and ends one by its id. The name is compared in lower case
// but returned as the system spells it; no match gives an empty list, and only a failed snapshot
// is an error. The snapshot is a moment's view, so a listed process may be gone before
// kill_process() is called with its id.
Result<std::vector<ProcessEntry>> processes_named(std::string_view program_name) {
  const std::string wanted = ascii_lower(program_name);
  windows::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return Error{os_error_text(static_cast<int>(GetLastError()))};
  std::vector<ProcessEntry> found;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    const std::string name = windows::narrow(entry.szExeFile);
    if (ascii_lower(name) == wanted) found.push_back({entry.th32ProcessID, name});
  }
  return found;
}

// An empty result means success, including a process already gone; a text is the reason it failed.
std::optional<std::string> kill_process(std::uint32_t pid) {
  windows::Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
  if (!process.valid()) {
    const DWORD code = GetLastError();
    if (code == ERROR_INVALID_PARAMETER) return std::nullopt;  // it has ended meanwhile
    if (code == ERROR_ACCESS_DENIED) return std::string("access is denied");
    return os_error_text(static_cast<int>(code));
  }
  if (TerminateProcess(process.get(), 1)) return std::nullopt;
  const DWORD code = GetLastError();
  if (code == ERROR_ACCESS_DENIED) return std::string("access is denied");
  return os_error_text(static_cast<int>(code));
}

}  // namespace platform::native
