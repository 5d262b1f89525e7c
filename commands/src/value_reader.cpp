/*
 * Builds the error texts for JSON values that do not fit the wanted type, and reads u32 numbers
 * out of map keys. Most messages go through describe_found, which names the kind of value and
 * writes its content with quote_text or format_float, and the throwing helpers add what was
 * expected. The exact wording is part of the interface: the tests compare it literally.
 * read_u32_key parses by hand because a key is text, and its errors must carry the column where
 * parsing stopped.
 */
#include "commands/value_reader.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace commands {
namespace {

// Decodes one UTF-8 sequence at `i`; the parser has already checked the text.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text is taken as a single byte, so the loop below cannot
  // read past the end.
  if (i + length > text.size()) length = 1;
  char32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  // Each continuation byte adds six bits. For ED 95 9C the lead gives 0xD, then 0x355, then
  // 0xD55C.
  for (int k = 1; k < length; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += length;
  return cp;
}

bool is_printable(char32_t cp) {
  // Control characters: those below the space, DEL and the block 0x80 to 0x9F.
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
  struct Range {
    char32_t first, last;
  };
  // Format characters, separators and private use: never shown as they are.
  static constexpr Range hidden[] = {
      {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F},
      {0x180E, 0x180E}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F}, {0xD800, 0xDFFF},
      {0xE000, 0xF8FF}, {0xFEFF, 0xFEFF}, {0xFFF0, 0xFFFB}, {0xFFFE, 0xFFFF}, {0xE0000, 0xE0FFF},
      {0xF0000, 0x10FFFF}};
  for (const auto& r : hidden) {
    if (cp >= r.first && cp <= r.last) return false;
  }
  return true;
}

}  // namespace

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t cp = next_code_point(text, i);
    // Each continue moves on to the next character of the outer loop; only characters without a
    // short escape reach the code below the switch.
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (is_printable(cp)) {
      out.append(text.substr(start, i - start));
    } else {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
      out += buffer;
    }
  }
  out += '"';
  return out;
}

namespace {

// Shortest text that reads back as the same value. Magnitudes from 1e-4 up to
// 1e16 are written plainly, a whole one with ".0" ("9600.0", "100000.0");
// beyond them with an exponent ("1e20", "1.5e-7").
template <class F>
std::string shortest_text(F value) {
  char buffer[64];
  const F magnitude = std::fabs(value);
  // Zero is named separately because it lies below the lower bound; negative zero keeps its sign
  // and becomes "-0.0".
  const bool plain = magnitude == 0 || (magnitude >= F(1e-4) && magnitude < F(1e16));
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, value, plain ? std::chars_format::fixed : std::chars_format::scientific)
          .ptr;
  std::string text(buffer, end);
  if (plain) {
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  // "1.5e-07" -> "1.5e-7", "1e+20" -> "1e20".
  const auto e = text.find('e');
  // to_chars writes a sign and at least two exponent digits, so both the sign and leading zeros
  // have to be removed.
  std::string exponent = text.substr(e + 1);
  const bool negative = exponent[0] == '-';
  if (exponent[0] == '+' || exponent[0] == '-') exponent.erase(0, 1);
  while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
  return text.substr(0, e) + "e" + (negative ? "-" : "") + exponent;
}

}  // namespace

std::string format_float(double value) { return shortest_text(value); }

// Needs its own overload: 0.1f widened to double would be written as 0.10000000149011612 instead
// of 0.1.
std::string format_float(float value) { return shortest_text(value); }

std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    // Kept apart from signed integers because values above INT64_MAX, such as
    // 18446744073709551615, fit only the unsigned type.
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string: return "string " + quote_text(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "bytes";
  }
}

// For a value of the wrong kind, such as a string where a number is wanted. A value of the right
// kind that is out of range goes to throw_invalid_value.
void throw_invalid_type(const Json& value, std::string_view wanted) {
  throw DecodeError("invalid type: " + describe_found(value) + ", expected " + std::string(wanted));
}

void throw_invalid_value(const Json& value, std::string_view wanted) {
  throw DecodeError("invalid value: " + describe_found(value) + ", expected " + std::string(wanted));
}

// Accepts only a plain JSON integer from 0 to 4294967295 that takes up the whole key. The scan
// first finds where the number ends, then judges its type and range, and only then looks for
// trailing characters, so "4294967296x" is reported as out of range at column 10.
std::uint32_t read_u32_key(const std::string& key) {
  // The key is read as a JSON number that must fill it; a number that is no
  // u32 is reported with the column where it ends.
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto at = [](std::size_t column) { return " at line 1 column " + std::to_string(column); };
  if (key.empty() || !(is_digit(key[0]) || key[0] == '-')) {
    throw DecodeError("invalid value: expected key to be a number in quotes");
  }
  const bool negative = key[0] == '-';
  std::size_t i = negative ? 1 : 0;
  const auto malformed = [&] {
    // Reads i at the moment of the call. An unexpected character is reported by its 1-based
    // column, and a key that ends too early by its length: "-" gives column 1.
    return i < key.size() ? DecodeError("invalid number" + at(i + 1)) : DecodeError("EOF while parsing a value" + at(i));
  };
  const auto skip_digits = [&] {
    const std::size_t start = i;
    while (i < key.size() && is_digit(key[i])) ++i;
    return i > start;
  };

  if (i == key.size() || !is_digit(key[i])) throw malformed();
  std::uint64_t magnitude = 0;
  bool too_large = false;
  if (key[i] == '0') {
    ++i;
    // JSON allows no leading zeros, so "01" is malformed at column 2.
    if (i < key.size() && is_digit(key[i])) throw malformed();
  } else {
    for (; i < key.size() && is_digit(key[i]); ++i) {
      const unsigned digit = static_cast<unsigned>(key[i] - '0');
      // Tests before multiplying whether the next step would pass UINT64_MAX. The loop still runs
      // on to find the end of the number; the wrapped magnitude is no longer used as a value.
      if (magnitude > (UINT64_MAX - digit) / 10) too_large = true;
      magnitude = magnitude * 10 + digit;
    }
  }
  bool fractional = false;
  if (i < key.size() && key[i] == '.') {
    fractional = true;
    ++i;
    if (!skip_digits()) throw malformed();
  }
  if (i < key.size() && (key[i] == 'e' || key[i] == 'E')) {
    fractional = true;
    ++i;
    if (i < key.size() && (key[i] == '+' || key[i] == '-')) ++i;
    if (!skip_digits()) throw malformed();
  }

  const std::string number = key.substr(0, i);
  constexpr std::uint64_t kNegativeLimit = std::uint64_t{1} << 63;  // |INT64_MIN|
  Json found;
  // These numbers count as floating point: a fraction or exponent, more than 64 bits can hold, and
  // "-0", since an integer has no negative zero. They are a wrong type, not a wrong value.
  if (fractional || too_large || (negative && (magnitude == 0 || magnitude > kNegativeLimit))) {
    found = std::strtod(number.c_str(), nullptr);
    throw DecodeError("invalid type: " + describe_found(found) + ", expected u32" + at(i));
  }
  if (negative) {
    // 2^63 has no positive int64_t counterpart to negate, so INT64_MIN is written directly.
    found = magnitude == kNegativeLimit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    throw DecodeError("invalid value: " + describe_found(found) + ", expected u32" + at(i));
  }
  if (magnitude > UINT32_MAX) {
    found = magnitude;
    throw DecodeError("invalid value: " + describe_found(found) + ", expected u32" + at(i));
  }
  if (i != key.size()) throw DecodeError("invalid value: expected key to be a number in quotes");
  return static_cast<std::uint32_t>(magnitude);
}

// One name stands alone, two are joined by "or", and three or more become a list after "one of".
// An empty list is handled by unknown_variant_text before it gets here.
std::string names_list_text(const std::vector<std::string_view>& names) {
  auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
  if (names.size() == 1) return quoted(names[0]);
  if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += quoted(names[i]);
  }
  return out;
}

std::string unknown_variant_text(std::string_view text, const std::vector<std::string_view>& names) {
  std::string out = "unknown variant `" + std::string(text) + "`, ";
  if (names.empty()) return out + "there are no variants";  // never happens for a declared choice
  return out + "expected " + names_list_text(names);
}

}  // namespace commands
