#pragma once
// The text operations every printed document shares: printer lines in EUC-KR,
// the column rule of the 42-column paper, padding and cutting to a width,
// digit grouping and won amounts, and the ESC/POS commands the documents use.
// Pure functions: no port, lock, file or clock.
//
// Columns: a character below U+0080 takes one column, every other character
// two, counted on the text before it is encoded, with decomposed Hangul
// composed as it will be printed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hardware/printer/records/won.h"

namespace hardware::printer {

inline constexpr std::size_t kPaperColumns = 42;

// ESC/POS commands of the documents. A document is a byte string: command
// bytes and encoded lines, in order. Documents hold no cut and no feed
// command: the sender appends each printer's cut, and blank paper before it
// is made of empty lines.
enum class Alignment : std::uint8_t { left = 0x00, centre = 0x01 };
enum class CharacterSize : std::uint8_t { normal = 0x00, double_height = 0x01, double_size = 0x11, quad = 0x33 };

void push_initialize(std::string& document);                         // ESC @
void push_alignment(std::string& document, Alignment alignment);     // ESC a n
void push_emphasis(std::string& document, bool on);                  // ESC E n
void push_character_size(std::string& document, CharacterSize size);  // GS ! n

// Appends `text` in EUC-KR followed by CR LF; an empty text appends CR LF
// alone. Hangul typed as separate jamo (decomposed) is composed into its
// syllables first, which EUC-KR has. Characters EUC-KR lacks become
// "&#NNNN;". Control characters other than tab, line feed and carriage return
// become blanks first, so that no text from outside can send the printer a
// command.
void push_encoded_line(std::string& document, std::string_view text);

// `text` with every run of conjoining Hangul jamo (a leading consonant and a
// vowel, and a trailing consonant after them or after a syllable without
// one) composed into its syllable, as Unicode composition does; everything
// else unchanged.
std::string compose_hangul(std::string_view text);

std::size_t display_width(std::string_view text);
// The text right-aligned (blanks before) or left-aligned (blanks after) in
// `width` columns; a text as wide or wider is returned unchanged.
std::string pad_start_to_width(std::string_view text, std::size_t width);
std::string pad_end_to_width(std::string_view text, std::size_t width);
// The longest leading part of whole characters that fits in `width` columns.
std::string truncate_to_width(std::string_view text, std::size_t width);

// Left text, a gap, right text on one 42-column line; the gap is never
// narrower than one blank, and nothing is cut, so parts wider than 41 columns
// together make a longer line that the printer wraps.
std::string two_column_line(std::string_view left, std::string_view right);

// One 42-column table row of cells 14 and 8 columns wide (cut, left-aligned)
// and 10 and 10 columns wide (right-aligned). The two right cells hold
// amounts: one too wide loses its unit "원" as a plain cut would, but never a
// digit; an amount that still does not fit stays whole and widens the row.
std::string four_column_row(std::string_view first, std::string_view second, std::string_view third,
                            std::string_view fourth);

// Decimal digits with "," between groups of three: 1234567 -> "1,234,567".
std::string group_digits_u32(std::uint32_t value);
std::string group_digits_u64(std::uint64_t value);
// The grouped digits of |value|, without a sign.
std::string group_digits_i64(std::int64_t value);

// "1,234원", "-1,234원", "0원".
std::string format_won(std::int64_t amount);
std::string format_won(const WonSum& amount);
// "+1,234원", "-1,234원", "+0원".
std::string format_signed_won(std::int64_t amount);

}  // namespace hardware::printer
