#include "hardware/printer/layouts/printer_text.h"

#include <algorithm>

#include "cp949/cp949.h"

namespace hardware::printer {
namespace {

// Byte length of the character that starts at `at`, from its UTF-8 lead byte
// (a stray byte counts as one character).
std::size_t char_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(length, text.size() - at);
}

std::size_t char_width(std::string_view text, std::size_t at) {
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

std::string blanks(std::size_t count) { return std::string(count, ' '); }

// Inserts "," between groups of three in a run of decimal digits.
std::string group_decimal_digits(std::string_view digits) {
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// An amount cell of a table row: cutting may take its unit, never a digit.
std::string fit_amount_cell(std::string_view amount, std::size_t width) {
  std::string_view fitted = amount;
  if (display_width(fitted) > width && fitted.ends_with("원")) fitted.remove_suffix(std::string_view("원").size());
  return pad_start_to_width(display_width(fitted) <= width ? fitted : amount, width);
}

}  // namespace

void push_initialize(std::string& document) { document += "\x1b@"; }

void push_alignment(std::string& document, Alignment alignment) {
  document += "\x1b" "a";
  document += static_cast<char>(alignment);
}

void push_emphasis(std::string& document, bool on) {
  document += "\x1b" "E";
  document += on ? '\x01' : '\x00';
}

void push_character_size(std::string& document, CharacterSize size) {
  document += "\x1d!";
  document += static_cast<char>(size);
}

void push_encoded_line(std::string& document, std::string_view text) {
  if (std::any_of(text.begin(), text.end(), is_command_byte)) {
    std::string safe(text);
    std::replace_if(safe.begin(), safe.end(), is_command_byte, ' ');
    document += cp949::encode(safe);
  } else {
    document += cp949::encode(text);
  }
  document += "\r\n";
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size(); at += char_length(text, at)) width += char_width(text, at);
  return width;
}

std::string pad_start_to_width(std::string_view text, std::size_t width) {
  const std::size_t used = display_width(text);
  return used >= width ? std::string(text) : blanks(width - used) + std::string(text);
}

std::string pad_end_to_width(std::string_view text, std::size_t width) {
  const std::size_t used = display_width(text);
  return used >= width ? std::string(text) : std::string(text) + blanks(width - used);
}

std::string truncate_to_width(std::string_view text, std::size_t width) {
  std::size_t used = 0;
  std::size_t at = 0;
  while (at < text.size() && used + char_width(text, at) <= width) {
    used += char_width(text, at);
    at += char_length(text, at);
  }
  return std::string(text.substr(0, at));
}

std::string two_column_line(std::string_view left, std::string_view right) {
  const std::size_t used = display_width(left) + display_width(right);
  return std::string(left) + blanks(used < kPaperColumns ? kPaperColumns - used : 1) + std::string(right);
}

std::string four_column_row(std::string_view first, std::string_view second, std::string_view third,
                            std::string_view fourth) {
  return pad_end_to_width(truncate_to_width(first, 14), 14) + pad_end_to_width(truncate_to_width(second, 8), 8) +
         fit_amount_cell(third, 10) + fit_amount_cell(fourth, 10);
}

std::string group_digits_u32(std::uint32_t value) { return group_digits_u64(value); }

std::string group_digits_u64(std::uint64_t value) { return group_decimal_digits(std::to_string(value)); }

std::string group_digits_i64(std::int64_t value) { return group_digits_u64(magnitude(value)); }

std::string format_won(std::int64_t amount) { return (amount < 0 ? "-" : "") + group_digits_i64(amount) + "원"; }

std::string format_won(const WonSum& amount) {
  return (amount.negative() ? "-" : "") + group_decimal_digits(amount.magnitude_digits()) + "원";
}

std::string format_signed_won(std::int64_t amount) {
  return (amount < 0 ? "-" : "+") + group_digits_i64(amount) + "원";
}

}  // namespace hardware::printer
