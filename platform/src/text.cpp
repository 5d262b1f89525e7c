/*
 * Trims, counts and cuts UTF-8 text by whole characters and checks the form of a UUID. The lead
 * byte alone decides how far to step, so malformed text is passed through, not refused.
 */
#include "platform/text.h"

#include <algorithm>

namespace platform {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // The longer lengths are tested first, because 0xF0 would also pass the tests for 0xE0 and 0xC0.
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The caller makes sure that at + len stays within the text. The bytes E3 80 80 give 0x3 << 12
// with two zero parts, which is U+3000.
char32_t decode(std::string_view s, std::size_t at, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  // Forward over leading white space.
  while (begin < end) {
    std::size_t len = sequence_length(static_cast<unsigned char>(text[begin]));
    // A sequence cut off by the end of the text is kept; decoding it would read past the end.
    if (begin + len > end) break;
    if (!is_white_space(decode(text, begin, len))) break;
    begin += len;
  }
  // Backward over trailing white space: find the start of the last sequence.
  while (end > begin) {
    // Steps back over continuation bytes to the lead byte: for C2 A0 it moves from A0 to C2, and
    // the two bytes decode to U+00A0.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t len = end - start;
    // A length other than the lead byte announces means malformed text, which is not trimmed.
    if (len != sequence_length(static_cast<unsigned char>(text[start]))) break;
    if (!is_white_space(decode(text, start, len))) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

bool is_uuid_form(std::string_view text, HexCase letters) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The groups of 8, 4, 4, 4 and 12 digits with four hyphens make the 36 characters.
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                       (letters == HexCase::either && c >= 'A' && c <= 'F');
    if (hyphen_place ? c != '-' : !digit) return false;
  }
  return true;
}

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += sequence_length(static_cast<unsigned char>(text[at]))) ++count;
  return count;
}

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) {
    // A last sequence that is cut short would carry the end past the text, so it is held at the
    // size and counts as one character.
    end = std::min(text.size(), end + sequence_length(static_cast<unsigned char>(text[end])));
  }
  return std::string(text.substr(0, end));
}

}  // namespace platform
