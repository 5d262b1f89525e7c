#pragma once
// Facts about the computer for the system report: what the operating system
// tells, read afresh on every call. A fact that cannot be read is none; facts
// that only Windows has (registry values, UAC, automatic logon, the token's
// elevation type) are none on Linux.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MemoryFacts {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};

struct DiskFacts {
  std::string root;  // the mount point
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;  // all free bytes, those reserved for root included
};

struct AccountFacts {
  std::optional<bool> is_admin;
  std::optional<bool> is_elevated;
  std::optional<std::uint32_t> elevation_type;
};

struct SystemFacts {
  std::string platform;                        // "linux"
  std::optional<std::string> product_name;     // PRETTY_NAME of /etc/os-release
  std::optional<std::string> display_version;  // VERSION_ID of /etc/os-release
  std::optional<std::string> build;            // the kernel release
  std::optional<std::uint32_t> ubr;
  std::string os_arch;   // the machine's own architecture
  std::string app_arch;  // the architecture this program is built for
  std::uint32_t logical_cores = 0;
  std::optional<std::string> cpu_name;  // "model name" of /proc/cpuinfo
  std::uint64_t uptime_ms = 0;
  std::optional<MemoryFacts> memory;
  std::vector<DiskFacts> disks;  // fixed block devices, by mount point
  std::optional<AccountFacts> account;
  std::optional<std::uint32_t> uac_enable_lua;
  std::optional<std::uint32_t> uac_consent_prompt_admin;
  std::optional<std::uint32_t> uac_prompt_on_secure_desktop;
  std::optional<std::string> auto_admin_logon;
};

// Makes blocking system calls; never fails.
SystemFacts read_system_facts();

// "x86", "x64", "arm" or "arm64" for a machine name of uname ("i686",
// "x86_64", "armv7l", "aarch64"); "unknown" for any other.
std::string architecture_name(std::string_view machine);

}  // namespace platform
