/*
 * Refuses texts and lists that exceed a given bound by throwing a decode error with the actual
 * size, the bound and, if given, the key. Lists are measured in elements and texts in characters
 * of UTF-8.
 */
#include "hardware/printer/records/print_bounds.h"

namespace hardware::printer {
namespace {

[[noreturn]] void throw_too_long(std::size_t length, std::size_t most, std::string_view unit, std::string_view key) {
  std::string text = "invalid length " + std::to_string(length) + ", expected at most " + std::to_string(most) + " " +
                     std::string(unit);
  if (!key.empty()) text += " in `" + std::string(key) + "`";
  throw commands::DecodeError(text);
}

}  // namespace

std::size_t character_count(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8) {
    // Bytes of the form 10xxxxxx continue a character, so only the others are counted: the three
    // bytes of one Hangul syllable count as 1.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

void check_text_size(std::string_view text, std::size_t most, std::string_view key) {
  // Bytes first: a text of no more bytes than `most` has no more characters.
  if (text.size() <= most) return;
  const std::size_t length = character_count(text);
  if (length > most) throw_too_long(length, most, "characters", key);
}

void check_list_size(std::size_t size, std::size_t most, std::string_view key) {
  if (size > most) throw_too_long(size, most, "elements", key);
}

}  // namespace hardware::printer
