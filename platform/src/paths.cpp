#include "platform/paths.h"

#include <cstdlib>
#include <system_error>

namespace platform {
namespace {

// The XDG base directory rules: an unset, empty or relative variable is
// ignored and the folder under $HOME is used instead.
Result<std::filesystem::path> base_dir(const char* variable, const char* home_relative) {
  if (const char* value = std::getenv(variable); value && *value) {
    std::filesystem::path path(value);
    if (path.is_absolute()) return path;
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    std::filesystem::path path(home);
    if (path.is_absolute()) return path / home_relative;
  }
  return error("unknown path");
}

Result<std::filesystem::path> with_identifier(Result<std::filesystem::path> base) {
  if (!base) return base;
  return base.value() / kAppIdentifier;
}

}  // namespace

Result<std::filesystem::path> app_config_dir() {
  return with_identifier(base_dir("XDG_CONFIG_HOME", ".config"));
}

Result<std::filesystem::path> app_data_dir() {
  return with_identifier(base_dir("XDG_DATA_HOME", ".local/share"));
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

}  // namespace platform
