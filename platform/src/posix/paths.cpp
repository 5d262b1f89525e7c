// The folders of Linux: below $HOME, and the program's own from /proc.

#include <cstdlib>
#include <system_error>

#include "../native.h"
#include "platform/paths.h"

namespace platform {
namespace {

Result<std::filesystem::path> below_home(const char* home_relative) {
  if (const char* home = std::getenv("HOME"); home && *home) {
    std::filesystem::path path(home);
    if (path.is_absolute()) return path / home_relative;
  }
  return error("unknown path");
}

}  // namespace

namespace native {

Result<std::filesystem::path> default_config_base() { return below_home(".config"); }
Result<std::filesystem::path> default_data_base() { return below_home(".local/share"); }

}  // namespace native

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

}  // namespace platform
