#pragma once
// Small text helpers over UTF-8.

#include <string>
#include <string_view>

namespace platform {

// Removes Unicode White_Space characters at both ends.
std::string trim_unicode_space(std::string_view text);

// The first `count` characters (Unicode scalar values) of the text; the whole
// text when it is shorter.
std::string first_characters(std::string_view text, std::size_t count);

}  // namespace platform
