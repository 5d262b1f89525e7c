#pragma once
// Small text helpers over UTF-8.

#include <string>
#include <string_view>

namespace platform {

// Removes Unicode White_Space characters at both ends.
std::string trim_unicode_space(std::string_view text);

}  // namespace platform
