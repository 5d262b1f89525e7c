// The facts of Windows: GetNativeSystemInfo, the registry of the machine
// (64-bit view, also from a 32-bit program), GetTickCount64,
// GlobalMemoryStatusEx, the fixed drives and the process token.

#include "platform/system_facts.h"

#include <windows.h>

#include <string>

#include "../native.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr const wchar_t* kCurrentVersion = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A REG_SZ value read into a buffer of 1024 bytes, as it stands up to its
// first NUL; none when it is missing, of another type, or does not fit.
std::optional<std::string> registry_text(const wchar_t* key, const wchar_t* name) {
  // The buffer holds 512 wide units, which are 1024 bytes, and RegGetValueW counts in bytes, so
  // size below is taken from the array and not from its number of elements.
  wchar_t buffer[512] = {};
  DWORD size = sizeof buffer;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buffer, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The length comes from this scan and not from the size the call wrote back, so a value with an
  // embedded NUL is cut there. The bound of 512 keeps the scan inside the buffer.
  std::size_t units = 0;
  while (units < 512 && buffer[units] != L'\0') ++units;
  // The decoder takes bytes, two for each unit, in the little-endian order in which Windows stores
  // wchar_t.
  return decode_utf16_lossy({reinterpret_cast<const char*>(buffer), units * 2}, /*big_endian=*/false);
}

// Only a REG_DWORD is accepted. A missing value or one of another type gives nullopt, so callers
// can tell an absent setting from one stored as 0.
std::optional<std::uint32_t> registry_number(const wchar_t* key, const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

std::string architecture_of(WORD number) {
  switch (number) {
    case PROCESSOR_ARCHITECTURE_INTEL: return "x86";
    case PROCESSOR_ARCHITECTURE_ARM: return "arm";
    case PROCESSOR_ARCHITECTURE_AMD64: return "x64";
    case 12: return "arm64";  // PROCESSOR_ARCHITECTURE_ARM64
    default: return "unknown";
  }
}

std::optional<MemoryFacts> memory() {
  MEMORYSTATUSEX status{};
  // The call fails unless the structure's own size is filled in beforehand.
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  return MemoryFacts{status.ullTotalPhys, status.ullAvailPhys};
}

// Lists the drives that are both fixed and readable. One that fails a query is left out without
// ending the loop.
std::vector<DiskFacts> disks() {
  std::vector<DiskFacts> found;
  const DWORD drives = GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter) {
    // Bit 0 stands for A:, bit 1 for B: and so on. A mask of 0b1100 therefore yields C: and D:.
    if (!(drives & (1u << letter))) continue;
    const wchar_t root[] = {static_cast<wchar_t>(L'A' + letter), L':', L'\\', L'\0'};
    if (GetDriveTypeW(root) != DRIVE_FIXED) continue;
    ULARGE_INTEGER available{}, total{}, free{};
    if (!GetDiskFreeSpaceExW(root, &available, &total, &free)) continue;
    // This is the free space of the whole volume. The figure in available can be smaller, because
    // it respects the quota of the calling user.
    found.push_back({std::string{static_cast<char>('A' + letter), ':', '\\'}, total.QuadPart, free.QuadPart});
  }
  return found;
}

// Nullopt means the question could not be answered, which is different from false. The SID is
// allocated by the system, so it is freed before either result is returned.
std::optional<bool> is_in_administrators() {
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                0, 0, &administrators)) {
    return std::nullopt;
  }
  BOOL member = FALSE;
  // A null token makes Windows check the caller's own token. A group that is present only for
  // denying access does not count as membership.
  const bool checked = CheckTokenMembership(nullptr, administrators, &member);
  FreeSid(administrators);
  if (!checked) return std::nullopt;
  return member != FALSE;
}

std::optional<AccountFacts> account() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  AccountFacts facts;
  DWORD size = 0;
  TOKEN_ELEVATION_TYPE type{};
  // The two queries are independent: if one fails, its field is left unset and the other is still
  // tried.
  if (GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size)) {
    facts.elevation_type = static_cast<std::uint32_t>(type);
  }
  TOKEN_ELEVATION elevation{};
  if (GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) {
    facts.is_elevated = elevation.TokenIsElevated != 0;
  }
  CloseHandle(token);
  // An administrator under UAC has a split token (full or limited); any
  // other user is asked of the Administrators group.
  if (facts.elevation_type == 2u || facts.elevation_type == 3u) {
    // A limited token (3) carries the Administrators group for deny checks only, so the membership
    // test would answer false here. That is why the elevation type decides first.
    facts.is_admin = true;
  } else {
    facts.is_admin = is_in_administrators();
  }
  return facts;
}

}  // namespace

// Each fact is read on its own, and a failed read leaves its field empty without stopping the
// rest. Nothing is cached, so every call shows the state of that moment.
SystemFacts read_system_facts() {
  SystemFacts facts;
  facts.platform = "windows";
  SYSTEM_INFO system{};
  // The native call reports the real machine even to a 32-bit program under WOW64, where
  // GetSystemInfo would describe the emulated one.
  GetNativeSystemInfo(&system);
  facts.os_arch = architecture_of(system.wProcessorArchitecture);
  facts.logical_cores = system.dwNumberOfProcessors;
  facts.app_arch = native::built_architecture();
  facts.product_name = registry_text(kCurrentVersion, L"ProductName");
  facts.display_version = registry_text(kCurrentVersion, L"DisplayVersion");
  // Older releases of Windows 10 have only ReleaseId. It is read only when DisplayVersion is
  // missing, so DisplayVersion wins where both exist.
  if (!facts.display_version) facts.display_version = registry_text(kCurrentVersion, L"ReleaseId");
  facts.build = registry_text(kCurrentVersion, L"CurrentBuildNumber");
  facts.ubr = registry_number(kCurrentVersion, L"UBR");
  facts.cpu_name = registry_text(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString");
  facts.uptime_ms = GetTickCount64();
  facts.memory = memory();
  facts.disks = disks();
  facts.account = account();
  constexpr const wchar_t* kPolicies = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
  facts.uac_enable_lua = registry_number(kPolicies, L"EnableLUA");
  facts.uac_consent_prompt_admin = registry_number(kPolicies, L"ConsentPromptBehaviorAdmin");
  facts.uac_prompt_on_secure_desktop = registry_number(kPolicies, L"PromptOnSecureDesktop");
  // Winlogon keeps this flag as a string, so it is read as text; registry_number would reject its
  // type.
  facts.auto_admin_logon = registry_text(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", L"AutoAdminLogon");
  return facts;
}

}  // namespace platform
