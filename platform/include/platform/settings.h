#pragma once
// Settings of an installation: values that differ between shops or test runs
// and never belong in the code (program paths, tokens, trusted certificates).
// A setting named "speech_program" is read from the environment variable
// MIRELUND_SPEECH_PROGRAM, else from "settings.json" in the application
// configuration folder (a JSON object of texts), else it is absent.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::optional<std::string> setting(std::string_view name);

// The setting, or `fallback` when it is absent or empty.
std::string setting_or(std::string_view name, std::string_view fallback);

}  // namespace platform
