#pragma once
// Small text helpers over UTF-8.

#include <cstddef>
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

// The last `count` characters (Unicode scalar values) of the text, in their
// order; the whole text when it is shorter.
std::string last_characters(std::string_view text, std::size_t count);

// Bytes that should be UTF-8, as valid UTF-8: every malformed sequence becomes
// U+FFFD the way the WHATWG UTF-8 decoder replaces it. `malformed` (when
// given) is set when at least one replacement was made.
std::string decode_utf8_lossy(std::string_view bytes, bool* malformed = nullptr);

// UTF-16 bytes (without a byte-order mark) as UTF-8; unpaired surrogates and
// an odd last byte become U+FFFD.
std::string decode_utf16_lossy(std::string_view bytes, bool big_endian, bool* malformed = nullptr);

// A-Z folded to a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace platform
