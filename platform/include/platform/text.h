#pragma once
// Small text helpers over UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Removes Unicode White_Space characters at both ends.
std::string trim_unicode_space(std::string_view text);

// Bytes that should be UTF-8, as valid UTF-8: every malformed sequence becomes
// U+FFFD the way the WHATWG UTF-8 decoder replaces it. `malformed` (when
// given) is set when at least one replacement was made.
std::string decode_utf8_lossy(std::string_view bytes, bool* malformed = nullptr);

// UTF-16 bytes (without a byte-order mark) as UTF-8; unpaired surrogates and
// an odd last byte become U+FFFD.
std::string decode_utf16_lossy(std::string_view bytes, bool big_endian, bool* malformed = nullptr);

// Lengths and cuts in characters (Unicode scalar values) of valid UTF-8.
std::size_t count_characters(std::string_view utf8);
std::string_view first_characters(std::string_view utf8, std::size_t count);
std::string_view last_characters(std::string_view utf8, std::size_t count);

// A-Z folded to a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace platform
