// The process list of Linux: /proc, read by executable name; SIGKILL.

#include "../native.h"

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"

namespace platform::native {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKernelNameLength = 15;

std::string read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A process that has ended and waits for its parent to collect it no longer
// runs, though the kernel still lists it.
bool is_zombie(const fs::path& process_dir) {
  const std::string stat = read_small_file(process_dir / "stat");
  const auto name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'Z';
}

// Whether the process is one of the program: the file name of its first
// argument, or the kernel's name for it (the file name it was started from,
// cut to 15 bytes; a script's first argument is its interpreter). Returns the
// name that matched.
std::optional<std::string> matching_name(const fs::path& process_dir, const std::string& wanted) {
  if (is_zombie(process_dir)) return std::nullopt;
  const std::string cmdline = read_small_file(process_dir / "cmdline");
  const std::string argv0 = fs::path(cmdline.substr(0, cmdline.find('\0'))).filename().string();
  if (!argv0.empty() && ascii_lower(argv0) == wanted) return argv0;
  std::string comm = read_small_file(process_dir / "comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  if (!comm.empty() && ascii_lower(comm) == wanted.substr(0, kKernelNameLength)) return comm;
  return std::nullopt;
}

}  // namespace

Result<std::vector<ProcessEntry>> processes_named(std::string_view program_name) {
  const std::string wanted = ascii_lower(program_name);
  std::error_code ec;
  fs::directory_iterator it("/proc", ec);
  if (ec) return Error{os_error_text(ec.value())};
  std::vector<ProcessEntry> found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Error{os_error_text(ec.value())};
    const std::string pid_text = it->path().filename().string();
    if (pid_text.empty() || pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto name = matching_name(it->path(), wanted)) {
      found.push_back({static_cast<std::uint32_t>(std::stoul(pid_text)), *name});
    }
  }
  return found;
}

std::optional<std::string> kill_process(std::uint32_t pid) {
  if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0 || errno == ESRCH) return std::nullopt;  // ESRCH: ended meanwhile
  return errno == EPERM ? std::string("access is denied") : os_error_text(errno);
}

}  // namespace platform::native
