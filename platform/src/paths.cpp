#include "platform/paths.h"

#include <cstdlib>

#include "native.h"

namespace platform {
namespace {

// The XDG base directory rules: an unset, empty or relative variable is
// ignored and the system's own folder is used instead. Windows honours the
// variables too, which is how tests and a copy of the program on a stick
// keep their files apart.
Result<std::filesystem::path> base_dir(const char* variable, Result<std::filesystem::path> (*system_default)()) {
  if (const char* value = std::getenv(variable); value && *value) {
    std::filesystem::path path(value);
    if (path.is_absolute()) return path;
  }
  return system_default();
}

Result<std::filesystem::path> with_identifier(Result<std::filesystem::path> base) {
  if (!base) return base;
  return base.value() / kAppIdentifier;
}

}  // namespace

Result<std::filesystem::path> app_config_dir() {
  return with_identifier(base_dir("XDG_CONFIG_HOME", native::default_config_base));
}

Result<std::filesystem::path> app_data_dir() {
  return with_identifier(base_dir("XDG_DATA_HOME", native::default_data_base));
}

}  // namespace platform
