#pragma once
// Korean text for the printers (encoding) and the card-terminal agent's replies (decoding).
// Table-driven and locale-free; the tables are built into the library.

#include <string>
#include <string_view>

namespace cp949 {

// WHATWG Encoding Standard "EUC-KR" encoder (= code page 949: KS X 1001 plus the extra Hangul
// syllables). ASCII passes through; every mapped character becomes its byte pair; every other
// character becomes the HTML decimal reference "&#NNNN;" (its code point in decimal). Invalid
// UTF-8 input is read as U+FFFD per maximal subpart.
std::string encode(std::string_view utf8);

// WHATWG "EUC-KR" decoder: bytes to UTF-8, each error becomes U+FFFD following the standard's
// decoder algorithm exactly (lead 0x81..0xFE, trail 0x41..0xFE, an ASCII trail byte after a bad
// lead is not consumed, a lone lead at the end is an error).
std::string decode(std::string_view bytes);

}  // namespace cp949
