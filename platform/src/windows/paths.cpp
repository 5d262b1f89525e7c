// The folders of Windows: the roaming application data folder of the user
// (SHGetKnownFolderPath) for configuration and data alike, and the folder of
// the program's own file (GetModuleFileNameW).

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "../native.h"
#include "platform/paths.h"

namespace platform {
namespace {

Result<std::filesystem::path> roaming_app_data() {
  PWSTR folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  std::filesystem::path path;
  if (SUCCEEDED(result)) path = folder;
  CoTaskMemFree(folder);
  if (!SUCCEEDED(result) || path.empty()) return error("unknown path");
  return path;
}

}  // namespace

namespace native {

Result<std::filesystem::path> default_config_base() { return roaming_app_data(); }
Result<std::filesystem::path> default_data_base() { return roaming_app_data(); }

}  // namespace native

std::filesystem::path executable_dir() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) {
      std::error_code ignored;
      return std::filesystem::current_path(ignored);
    }
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name).parent_path();
    }
    name.resize(name.size() * 2);
  }
}

}  // namespace platform
