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
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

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
    if (begin + len > end) break;
    if (!is_white_space(decode(text, begin, len))) break;
    begin += len;
  }
  // Backward over trailing white space: find the start of the last sequence.
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t len = end - start;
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
    end = std::min(text.size(), end + sequence_length(static_cast<unsigned char>(text[end])));
  }
  return std::string(text.substr(0, end));
}

}  // namespace platform

namespace platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes, bool* malformed) {
  std::string out;
  out.reserve(bytes.size());
  bool replaced = false;
  std::size_t needed = 0, seen = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  std::size_t sequence_start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      sequence_start = i;
      if (byte < 0x80) {
        out += static_cast<char>(byte);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
      } else {
        out += kReplacement;
        replaced = true;
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      // The sequence ends here; the byte starts afresh.
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out += kReplacement;
      replaced = true;
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    if (++seen == needed) {
      out.append(bytes.substr(sequence_start, needed + 1));
      needed = seen = 0;
    }
  }
  if (needed != 0) {
    out += kReplacement;
    replaced = true;
  }
  if (malformed) *malformed = replaced;
  return out;
}

std::string decode_utf16_lossy(std::string_view bytes, bool big_endian, bool* malformed) {
  std::string out;
  out.reserve(bytes.size());
  bool replaced = false;
  auto unit_at = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 < bytes.size()) {
        const char32_t next = unit_at(i + 2);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
          i += 2;
          continue;
        }
      }
      out += kReplacement;
      replaced = true;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += kReplacement;
      replaced = true;
    } else {
      append_utf8(out, unit);
    }
  }
  if (i < bytes.size()) {
    out += kReplacement;
    replaced = true;
  }
  if (malformed) *malformed = replaced;
  return out;
}

std::string last_characters(std::string_view text, std::size_t count) {
  if (count == 0) return "";
  std::size_t seen = 0;
  for (std::size_t i = text.size(); i > 0; --i) {
    if (is_continuation(static_cast<unsigned char>(text[i - 1]))) continue;
    if (++seen == count) return std::string(text.substr(i - 1));
  }
  return std::string(text);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace platform
