/*
 * Screens client text in a single pass each for nesting depth and for UTF-8, and parses JSON
 * without throwing. parse_client_json() runs the depth scan first, so the recursive work of the
 * JSON library is bounded, and reports the outcome as a JsonProblem.
 */
#include "client_input.h"

#include <set>
#include <string>

namespace hosted {

bool json_depth_within(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 2, [[1]] passes and a third opening bracket ends the scan.
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

ClientJson parse_client_json(std::string_view text, bool unique_members) {
  ClientJson out;
  if (!json_depth_within(text, kMaxJsonDepth)) {
    out.value = nlohmann::json(nlohmann::json::value_t::discarded);
    out.problem = JsonProblem::too_deep;
    return out;
  }
  if (!unique_members) {
    // With exceptions off, bad text yields a discarded value, which is turned into `invalid`
    // below.
    out.value = nlohmann::json::parse(text, nullptr, false);
  } else {
    // The parser names each key as it reads it; depth 1 is the top-level object.
    std::set<std::string> names;
    bool duplicate = false;
    out.value = nlohmann::json::parse(
        text,
        [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
          // Keys of objects inside an array or another object come with a greater depth and may
          // repeat.
          if (event == nlohmann::json::parse_event_t::key && depth == 1 && !names.insert(parsed.get<std::string>()).second)
            duplicate = true;
          // Returning false would drop the element from the result.
          return true;
        },
        false);
    // Broken text is reported as invalid even if a key was repeated before the break.
    if (duplicate && !out.value.is_discarded()) {
      out.problem = JsonProblem::duplicate_key;
      return out;
    }
  }
  if (out.value.is_discarded()) out.problem = JsonProblem::invalid;
  return out;
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length;
    unsigned int code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29 = 0xE9.
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    static constexpr unsigned int kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace hosted
