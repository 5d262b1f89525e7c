/*
 * Turns UTF-8 text into printer bytes and fits it to the columns of the paper. The push functions
 * append to a document string the caller owns; the others return strings still in UTF-8, which
 * push_encoded_line later encodes. Measuring, cutting and encoding all go through printed_form
 * first, so a width is counted on the same composed Korean text that is printed. The column
 * helpers build on these widths, and the money helpers supply the text for the amount cells.
 */
#include "hardware/printer/layouts/printer_text.h"

#include <algorithm>
#include <optional>

#include "cp949/cp949.h"

namespace hardware::printer {
namespace {

// Byte length of the character that starts at `at`, from its UTF-8 lead byte
// (a stray byte counts as one character).
std::size_t char_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // A character broken off at the end of the text counts as the bytes that are left, so loops that
  // step by this length end exactly at the text's end.
  return std::min(length, text.size() - at);
}

std::size_t char_width(std::string_view text, std::size_t at) {
  // Anything outside ASCII takes two columns, the width of a Korean character; a stray byte counts
  // as two as well.
  return static_cast<unsigned char>(text[at]) < 0x80 ? 1 : 2;
}

// ESC, GS, DLE and the other C0 controls start printer commands; tab, line
// feed and carriage return only move the print position. UTF-8 never uses
// these bytes inside a multi-byte character, and each takes one column, as
// the blank that replaces it does.
bool is_command_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F;
}

// Conjoining jamo (U+1100 to U+11FF) are E1 84 80 to E1 87 BF in UTF-8.
bool has_conjoining_jamo(std::string_view text) {
  for (std::size_t at = text.find('\xE1'); at != std::string_view::npos; at = text.find('\xE1', at + 1)) {
    if (at + 1 < text.size()) {
      const auto second = static_cast<unsigned char>(text[at + 1]);
      // E1 also starts characters that are not jamo, so the second byte decides.
      if (second >= 0x84 && second <= 0x87) return true;
    }
  }
  return false;
}

// The code point of the well-formed three-byte character at `at`, or none.
std::optional<char32_t> three_byte_code_point(std::string_view text, std::size_t at) {
  // This also covers a position past the end, so compose_hangul may look ahead without checking
  // first.
  if (at + 3 > text.size()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(text[at]);
  const auto b1 = static_cast<unsigned char>(text[at + 1]);
  const auto b2 = static_cast<unsigned char>(text[at + 2]);
  if ((b0 & 0xF0) != 0xE0 || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return std::nullopt;
  return static_cast<char32_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
}

void append_three_byte(std::string& out, char32_t code_point) {
  // Takes code points from U+0800 to U+FFFF, the range three bytes encode; compose_hangul passes
  // nothing else.
  out += static_cast<char>(0xE0 | (code_point >> 12));
  out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (code_point & 0x3F));
}

// The text as it is measured and printed: composed when it holds jamo.
std::string_view printed_form(std::string_view text, std::string& composed) {
  // The result views either the argument or `composed`, so both must outlive it. Text without jamo
  // is not copied.
  if (!has_conjoining_jamo(text)) return text;
  composed = compose_hangul(text);
  return composed;
}

std::string blanks(std::size_t count) { return std::string(count, ' '); }

// Inserts "," between groups of three in a run of decimal digits.
std::string group_decimal_digits(std::string_view digits) {
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one before the 2
    // (six left) and one before the 5 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// An amount cell of a table row: cutting may take its unit, never a digit.
std::string fit_amount_cell(std::string_view amount, std::size_t width) {
  std::string_view fitted = amount;
  // In ten columns "-1,234,567원" needs 12, so it loses 원 and fits exactly. If the digits alone are
  // still too wide, the amount stays whole with its unit and the row grows past its width.
  if (display_width(fitted) > width && fitted.ends_with("원")) fitted.remove_suffix(std::string_view("원").size());
  return pad_start_to_width(display_width(fitted) <= width ? fitted : amount, width);
}

}  // namespace

void push_initialize(std::string& document) { document += "\x1b@"; }

void push_alignment(std::string& document, Alignment alignment) {
  // The literal is split because "a" is a hex digit and would be read as part of the \x1b escape;
  // the same goes for "E" below.
  document += "\x1b" "a";
  document += static_cast<char>(alignment);
}

void push_emphasis(std::string& document, bool on) {
  document += "\x1b" "E";
  // Added as a char: a zero byte inside a string literal would end the text and be lost.
  document += on ? '\x01' : '\x00';
}

void push_character_size(std::string& document, CharacterSize size) {
  document += "\x1d!";
  // The enumerator's value is the command's argument byte itself, so changing it changes what is
  // printed.
  document += static_cast<char>(size);
}

std::string compose_hangul(std::string_view text) {
  // A syllable is base + (lead * 21 + vowel) * 28 + trail. For 한 the indices are 18, 0 and 4:
  // 0xAC00 + 378 * 28 + 4 = 0xD55C. kTrailBase lies one before the first trail, so that index 0
  // means no trail.
  constexpr char32_t kSyllableBase = 0xAC00, kLeadBase = 0x1100, kVowelBase = 0x1161, kTrailBase = 0x11A7;
  constexpr char32_t kLeadCount = 19, kVowelCount = 21, kTrailCount = 28, kSyllableCount = 11172;
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  auto next_code_point = [&](std::size_t from) { return three_byte_code_point(text, from); };
  while (at < text.size()) {
    const auto first = next_code_point(at);
    // ASCII, two- and four-byte characters and malformed bytes are copied one byte at a time,
    // unchanged.
    if (!first) {
      out += text[at++];
      continue;
    }
    char32_t syllable = 0;
    std::size_t end = at + 3;
    const auto second = next_code_point(end);
    // A lead and a vowel make a syllable. A ready syllable is taken up only when it has no trail
    // yet, since a trail jamo may still follow it.
    if (*first >= kLeadBase && *first < kLeadBase + kLeadCount && second && *second >= kVowelBase &&
        *second < kVowelBase + kVowelCount) {
      syllable = kSyllableBase + ((*first - kLeadBase) * kVowelCount + (*second - kVowelBase)) * kTrailCount;
      end += 3;
    } else if (*first >= kSyllableBase && *first < kSyllableBase + kSyllableCount &&
               (*first - kSyllableBase) % kTrailCount == 0) {
      syllable = *first;
    }
    // Zero marks a character that starts no syllable, such as a lone lead or a syllable that
    // already has its trail; it is copied as it is.
    if (syllable == 0) {
      append_three_byte(out, *first);
      at += 3;
      continue;
    }
    // The trail is optional, and `end` moves past it only when it is used, so the next round
    // starts at the first character not consumed.
    if (const auto trail = next_code_point(end); trail && *trail > kTrailBase && *trail < kTrailBase + kTrailCount) {
      syllable += *trail - kTrailBase;
      end += 3;
    }
    append_three_byte(out, syllable);
    at = end;
  }
  return out;
}

void push_encoded_line(std::string& document, std::string_view raw) {
  std::string composed;
  const std::string_view text = printed_form(raw, composed);
  if (std::any_of(text.begin(), text.end(), is_command_byte)) {
    std::string safe(text);
    // Done before encoding, and one blank for one byte, so widths measured earlier still hold.
    // Tabs and line breaks inside the text pass through.
    std::replace_if(safe.begin(), safe.end(), is_command_byte, ' ');
    document += cp949::encode(safe);
  } else {
    document += cp949::encode(text);
  }
  document += "\r\n";
}

std::size_t display_width(std::string_view raw) {
  std::string composed;
  const std::string_view text = printed_form(raw, composed);
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size(); at += char_length(text, at)) width += char_width(text, at);
  return width;
}

std::string pad_start_to_width(std::string_view text, std::size_t width) {
  const std::size_t used = display_width(text);
  // Text that is already too wide comes back whole, so callers that need a fixed cell must cut it
  // first.
  return used >= width ? std::string(text) : blanks(width - used) + std::string(text);
}

std::string pad_end_to_width(std::string_view text, std::size_t width) {
  const std::size_t used = display_width(text);
  return used >= width ? std::string(text) : std::string(text) + blanks(width - used);
}

std::string truncate_to_width(std::string_view raw, std::size_t width) {
  std::string composed;
  const std::string_view text = printed_form(raw, composed);
  std::size_t used = 0;
  std::size_t at = 0;
  // Stops before a character that would cross the limit: "가나" cut to 3 columns gives "가", 2
  // columns wide. Callers that need the full width pad afterwards.
  while (at < text.size() && used + char_width(text, at) <= width) {
    used += char_width(text, at);
    at += char_length(text, at);
  }
  return std::string(text.substr(0, at));
}

std::string two_column_line(std::string_view left, std::string_view right) {
  const std::size_t used = display_width(left) + display_width(right);
  // When both sides together fill the paper or more, one blank still keeps them apart and the line
  // runs past the paper width.
  return std::string(left) + blanks(used < kPaperColumns ? kPaperColumns - used : 1) + std::string(right);
}

std::string four_column_row(std::string_view first, std::string_view second, std::string_view third,
                            std::string_view fourth) {
  // The cells add up to the 42 columns of the paper: 14 + 8 + 10 + 10. Text cells are cut, amounts
  // are not cut in their digits.
  return pad_end_to_width(truncate_to_width(first, 14), 14) + pad_end_to_width(truncate_to_width(second, 8), 8) +
         fit_amount_cell(third, 10) + fit_amount_cell(fourth, 10);
}

std::string group_digits_u32(std::uint32_t value) { return group_digits_u64(value); }

std::string group_digits_u64(std::uint64_t value) { return group_decimal_digits(std::to_string(value)); }

// Drops the sign; the won formatters below put it back.
std::string group_digits_i64(std::int64_t value) { return group_digits_u64(magnitude(value)); }

std::string format_won(std::int64_t amount) { return (amount < 0 ? "-" : "") + group_digits_i64(amount) + "원"; }

std::string format_won(const WonSum& amount) {
  // The sum arrives as decimal digits in text, so it is grouped directly without passing through a
  // 64-bit number.
  return (amount.negative() ? "-" : "") + group_decimal_digits(amount.magnitude_digits()) + "원";
}

std::string format_signed_won(std::int64_t amount) {
  // Zero counts as positive here and prints as "+0원".
  return (amount < 0 ? "-" : "+") + group_digits_i64(amount) + "원";
}

}  // namespace hardware::printer
