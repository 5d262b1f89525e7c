#pragma once
// Small text helpers over UTF-8.

#include <string>
#include <string_view>

namespace platform {

// Removes Unicode White_Space characters at both ends.
std::string trim_unicode_space(std::string_view text);

// The 8-4-4-4-12 form of an identifier: 36 bytes, "-" at 8, 13, 18 and 23,
// a hexadecimal digit everywhere else; of either case, or lower case only.
enum class HexCase { either, lower };
bool is_uuid_form(std::string_view text, HexCase letters);

// The number of characters (Unicode scalar values) of the text.
std::size_t count_characters(std::string_view text);

// The first `count` characters (Unicode scalar values) of the text; the whole
// text when it is shorter.
std::string first_characters(std::string_view text, std::size_t count);

}  // namespace platform
