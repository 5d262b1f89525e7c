// The facts of Linux: /etc/os-release, /proc, uname, statvfs, the groups.

#include "platform/system_facts.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "../native.h"

namespace platform {
namespace {

// The value of KEY=value in /etc/os-release, unquoted.
std::optional<std::string> os_release_value(std::string_view key) {
  std::ifstream in("/etc/os-release");
  // A successful open clears the fail state left by the first attempt, so the loop below can read
  // from the second file.
  if (!in) in.open("/usr/lib/os-release");
  std::string line;
  while (std::getline(in, line)) {
    // The size test comes first so that line[key.size()] exists. The '=' must follow the key
    // directly: "VERSION" does not match "VERSION_ID=...".
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=') continue;
    std::string value = line.substr(key.size() + 1);
    // Only a matching pair of quotes is taken off; the length of at least 2 keeps a lone quote
    // from counting as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return std::nullopt;
}

// The first "model name" line speaks for all processors; a kernel that prints none gives nullopt.
std::optional<std::string> cpu_model_name() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) != 0) continue;
    const auto colon = line.find(':');
    if (colon != std::string::npos) return line.substr(colon + 1);
  }
  return std::nullopt;
}

std::uint64_t uptime_ms() {
  timespec since_boot{};
  // CLOCK_BOOTTIME also counts the time the machine was suspended, which CLOCK_MONOTONIC leaves
  // out. 12 s and 345678901 ns become 12345 ms.
  clock_gettime(CLOCK_BOOTTIME, &since_boot);
  return static_cast<std::uint64_t>(since_boot.tv_sec) * 1000 + static_cast<std::uint64_t>(since_boot.tv_nsec) / 1000000;
}

std::optional<MemoryFacts> memory() {
  std::ifstream in("/proc/meminfo");
  std::optional<std::uint64_t> total_kib, available_kib;
  std::string name;
  std::uint64_t kib = 0;
  std::string unit;
  // Reads name, number and unit in threes, so it ends soon after the first line without a unit
  // (the HugePages counts); the two wanted lines stand above those.
  while (in >> name >> kib >> unit) {
    if (name == "MemTotal:") total_kib = kib;
    if (name == "MemAvailable:") available_kib = kib;
  }
  if (!total_kib || !available_kib) return std::nullopt;
  return MemoryFacts{*total_kib * 1024, *available_kib * 1024};
}

// Mount tables escape blanks and backslashes as three octal digits: "\040".
std::string unescape_mount_field(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Three characters must remain after the backslash: for "\040" at i = 0 the size is 4 and 0 +
    // 4 just fits. A backslash without three octal digits is copied as it stands.
    const bool octal = field[i] == '\\' && i + 4 <= field.size() &&
                       std::all_of(field.begin() + i + 1, field.begin() + i + 4,
                                   [](char c) { return c >= '0' && c <= '7'; });
    if (octal) {
      // "040" in base 8 is 32, a blank. Adding 3 here and 1 in the loop header passes over all
      // four characters.
      out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// A block device that is neither removable (USB sticks, card readers and
// optical drives say so in sysfs) nor backed by memory or a file.
bool is_fixed_block_device(const std::string& device) {
  struct stat info {};
  if (stat(device.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return false;
  // Looked up by device number, as in /sys/dev/block/8:1, so it works whatever name under /dev the
  // mount table uses. The entry is a link to the device's own folder, whose name is the kernel's.
  const std::filesystem::path sys =
      "/sys/dev/block/" + std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
  std::error_code ignored;
  // If the link cannot be resolved the name is empty, matches no virtual kind, and the device goes
  // on to the next check.
  const std::string kernel_name = std::filesystem::canonical(sys, ignored).filename().string();
  for (const char* virtual_kind : {"loop", "ram", "zram"}) {
    if (kernel_name.rfind(virtual_kind, 0) == 0) return false;
  }
  // A whole disk has its own "removable" file; a partition has none, and its disk is one folder
  // up. The ".." must be left for the kernel to resolve after following the link, so this path
  // must not be normalized as text. A file that cannot be read rules nothing out.
  for (const auto& flag : {sys / "removable", sys / ".." / "removable"}) {
    std::ifstream in(flag);
    int removable = 0;
    if (in >> removable && removable != 0) return false;
  }
  return true;
}

std::vector<DiskFacts> disks() {
  std::ifstream in("/proc/self/mounts");
  std::vector<DiskFacts> found;
  std::set<std::string> devices;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string device, mount_point;
    if (!(fields >> device >> mount_point)) continue;
    // Unescaped only after the split, since a blank inside a mount point would otherwise cut it
    // into two fields.
    device = unescape_mount_field(device);
    mount_point = unescape_mount_field(mount_point);
    // A device mounted twice (bind mounts) is one disk.
    if (device.rfind("/dev/", 0) != 0 || devices.count(device) || !is_fixed_block_device(device)) continue;
    struct statvfs volume {};
    if (statvfs(mount_point.c_str(), &volume) != 0) continue;
    // Noted only once statvfs has succeeded, so a later mount of the same device still counts if
    // this one could not be measured.
    devices.insert(device);
    // Both block counts are in units of f_frsize, not f_bsize. f_bfree includes the blocks
    // reserved for root.
    found.push_back({mount_point, static_cast<std::uint64_t>(volume.f_blocks) * volume.f_frsize,
                     static_cast<std::uint64_t>(volume.f_bfree) * volume.f_frsize});
  }
  std::sort(found.begin(), found.end(), [](const DiskFacts& a, const DiskFacts& b) { return a.root < b.root; });
  return found;
}

// An administrator is root or a member of a group that may become root.
AccountFacts account() {
  AccountFacts facts;
  facts.is_elevated = geteuid() == 0;
  // With size 0 getgroups stores nothing and returns the number of groups.
  const int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
  if (count < 0 || getgroups(count, groups.data()) < 0) return facts;
  // POSIX leaves open whether getgroups lists the effective group, so it is added; a duplicate
  // does no harm to the count below.
  groups.push_back(getegid());
  bool admin = getuid() == 0 || geteuid() == 0;
  for (const char* name : {"sudo", "wheel", "admin"}) {
    // A group this system does not have gives null and is passed over.
    if (const group* g = getgrnam(name)) admin = admin || std::count(groups.begin(), groups.end(), g->gr_gid) > 0;
  }
  facts.is_admin = admin;
  return facts;
}

}  // namespace

SystemFacts read_system_facts() {
  SystemFacts facts;
  facts.platform = "linux";
  facts.product_name = os_release_value("PRETTY_NAME");
  facts.display_version = os_release_value("VERSION_ID");
  utsname names{};
  const bool named = uname(&names) == 0;
  if (named) facts.build = names.release;
  facts.os_arch = named ? architecture_name(names.machine) : "unknown";
  facts.app_arch = native::built_architecture();
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 when it cannot tell; that becomes 0 instead of a huge unsigned number.
  facts.logical_cores = cores > 0 ? static_cast<std::uint32_t>(cores) : 0;
  facts.cpu_name = cpu_model_name();
  facts.uptime_ms = uptime_ms();
  facts.memory = memory();
  facts.disks = disks();
  facts.account = account();
  return facts;
}

}  // namespace platform
