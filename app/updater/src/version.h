#pragma once
// Program versions as the manifest and the program write them: numbers
// separated by dots ("0.2.260"), an optional leading "v".

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace app_updater {

std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text);

// True only when both are versions and `candidate` is strictly greater
// (missing trailing numbers count as 0: "1.2" equals "1.2.0").
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace app_updater
