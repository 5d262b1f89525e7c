#include "cp949/cp949.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>

#include "euc_kr_index.h"

namespace cp949 {
namespace {

using detail::kEucKrIndex;

constexpr unsigned kFirstLead = 0x81;
constexpr unsigned kLastLead = 0xFE;
constexpr unsigned kFirstTrail = 0x41;
constexpr unsigned kLastTrail = 0xFE;
constexpr unsigned kTrailCount = kLastTrail - kFirstTrail + 1;
constexpr char32_t kReplacement = 0xFFFD;

// The encoder's lookup, derived from the index at compile time so that the index stays the one
// source of the mapping. A code point's high byte picks a block of 256 entries (0 = no block),
// its low byte the entry: the pointer plus one, 0 when the character has no byte pair. Every
// mapped character lies in the Basic Multilingual Plane.
constexpr std::size_t count_encode_blocks() {
  std::array<bool, 256> used{};
  for (std::uint16_t code_point : kEucKrIndex) {
    if (code_point != 0) used[code_point >> 8] = true;
  }
  std::size_t count = 0;
  for (bool u : used) count += u ? 1 : 0;
  return count;
}

constexpr std::size_t kEncodeBlockCount = count_encode_blocks();
static_assert(kEncodeBlockCount < 256);

struct EncodeTable {
  std::array<std::uint8_t, 256> block_of_high_byte{};
  std::array<std::array<std::uint16_t, 256>, kEncodeBlockCount> blocks{};
};

constexpr EncodeTable build_encode_table() {
  EncodeTable table;
  std::size_t next_block = 0;
  for (std::size_t pointer = 0; pointer < kEucKrIndex.size(); ++pointer) {
    const std::uint16_t code_point = kEucKrIndex[pointer];
    if (code_point == 0) continue;
    std::uint8_t& block = table.block_of_high_byte[code_point >> 8];
    if (block == 0) block = static_cast<std::uint8_t>(++next_block);
    std::uint16_t& entry = table.blocks[block - 1][code_point & 0xFF];
    // The encoder takes the first pointer of a code point.
    if (entry == 0) entry = static_cast<std::uint16_t>(pointer + 1);
  }
  return table;
}

constexpr EncodeTable kEncodeTable = build_encode_table();

// The pointer plus one of a code point's byte pair, 0 when it has none.
std::uint16_t pointer_plus_one(char32_t code_point) {
  if (code_point > 0xFFFF) return 0;
  const std::uint8_t block = kEncodeTable.block_of_high_byte[code_point >> 8];
  if (block == 0) return 0;
  return kEncodeTable.blocks[block - 1][code_point & 0xFF];
}

// Reads the character at `at` and moves past it. A malformed sequence reads as U+FFFD and only
// its maximal subpart (the longest start of a well-formed sequence, at least one byte) is
// consumed, so a broken sequence never swallows the character that follows it.
char32_t read_utf8(std::string_view text, std::size_t& at) {
  const unsigned char lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  std::size_t length = 0;
  char32_t code_point = 0;
  // Bounds of the second byte; they exclude overlong forms, surrogates and values past U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kReplacement;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (at == text.size()) return kReplacement;
    const unsigned char next = static_cast<unsigned char>(text[at]);
    if (next < low || next > high) return kReplacement;
    code_point = (code_point << 6) | (next & 0x3F);
    ++at;
    low = 0x80;
    high = 0xBF;
  }
  return code_point;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    // The decoder only produces characters of the Basic Multilingual Plane.
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

void append_decimal_reference(std::string& out, char32_t code_point) {
  char digits[8];
  const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), static_cast<std::uint32_t>(code_point));
  (void)error;  // seven digits hold any code point
  out += "&#";
  out.append(digits, end);
  out += ';';
}

}  // namespace

std::string encode(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    const char32_t code_point = read_utf8(utf8, at);
    if (code_point < 0x80) {
      out.push_back(static_cast<char>(code_point));
    } else if (const std::uint16_t entry = pointer_plus_one(code_point); entry != 0) {
      const unsigned pointer = entry - 1u;
      out.push_back(static_cast<char>(pointer / kTrailCount + kFirstLead));
      out.push_back(static_cast<char>(pointer % kTrailCount + kFirstTrail));
    } else {
      append_decimal_reference(out, code_point);
    }
  }
  return out;
}

std::string decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[at++]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      continue;
    }
    if (lead < kFirstLead || lead > kLastLead || at == bytes.size()) {
      // Not a lead byte, or a lead cut off by the end of the input.
      append_utf8(out, kReplacement);
      continue;
    }
    const unsigned char trail = static_cast<unsigned char>(bytes[at]);
    char32_t code_point = 0;
    if (trail >= kFirstTrail && trail <= kLastTrail) {
      code_point = kEucKrIndex[(lead - kFirstLead) * kTrailCount + (trail - kFirstTrail)];
    }
    // A failed pair keeps an ASCII trail byte for the next character (it may be the JSON
    // punctuation of the reply) and drops any other.
    if (code_point != 0 || trail >= 0x80) ++at;
    append_utf8(out, code_point != 0 ? code_point : kReplacement);
  }
  return out;
}

}  // namespace cp949
