#pragma once
// Where the program keeps its files. Both folders are named after the
// application identifier; resolving a folder only names it, nothing is created.

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace platform {

inline constexpr std::string_view kAppIdentifier = "local.mirelund.posapp";

// $XDG_CONFIG_HOME (or ~/.config; on Windows the roaming application data
// folder) joined with the identifier.
Result<std::filesystem::path> app_config_dir();
// $XDG_DATA_HOME (or ~/.local/share; on Windows the roaming application data
// folder) joined with the identifier.
Result<std::filesystem::path> app_data_dir();
// The folder that holds the running program.
std::filesystem::path executable_dir();

}  // namespace platform
