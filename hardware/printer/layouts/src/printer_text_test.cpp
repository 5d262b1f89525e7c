/*
 * Fixes the rules by which UTF-8 text becomes printer lines: how wide it prints, how it is padded
 * and cut, how amounts are written and which bytes go into the document. Widths are counted in
 * columns before encoding, and a full line has 42 of them. The last tests append encoded lines and
 * raw commands to a string and compare exact bytes.
 */
#include "hardware/printer/layouts/printer_text.h"

#include <gtest/gtest.h>

#include <climits>

namespace hardware::printer {
namespace {

// A combining mark counts as a character of its own, so e plus U+0301 takes 1 + 2 = 3 columns,
// while the single é takes 2.
TEST(PrinterText, WidthCountsOneColumnBelowU0080AndTwoAboveOnTheTextBeforeEncoding) {
  const struct {
    const char* text;
    std::size_t width;
  } cases[] = {
      {"", 0},  {"abc", 3}, {"가나다", 6}, {"가a", 3}, {"\x1b", 1}, {"é", 2}, {"😀", 2}, {"ｱ", 2}, {"e\u0301", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(display_width(c.text), c.width) << c.text;
}

TEST(PrinterText, PaddingAlignsWithoutEverCutting) {
  EXPECT_EQ(pad_start_to_width("수량", 5), " 수량");
  EXPECT_EQ(pad_start_to_width("수량", 4), "수량");
  EXPECT_EQ(pad_start_to_width("수량", 2), "수량");
  EXPECT_EQ(pad_end_to_width("수량", 6), "수량  ");
  EXPECT_EQ(pad_end_to_width("abcdef", 3), "abcdef");
  EXPECT_EQ(pad_end_to_width("", 3), "   ");
}

// A character that would end past the limit is dropped whole, so the result can be narrower than
// asked: 가나다 cut to 5 keeps 4 columns, because 다 would end at 6.
TEST(PrinterText, TruncationKeepsWholeCharactersOnly) {
  const struct {
    const char* text;
    std::size_t width;
    const char* kept;
  } cases[] = {
      {"가나다", 5, "가나"}, {"가나다", 6, "가나다"}, {"가나다", 0, ""}, {"a가나", 4, "a가"},
      {"abc", 10, "abc"},    {"😀x", 1, ""},         {"", 3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_to_width(c.text, c.width), c.kept) << c.text << " " << c.width;
}

TEST(PrinterText, TwoColumnLineFillsFortyTwoColumnsWithAtLeastOneBlank) {
  const std::string total = two_column_line("소     계", "15,500");
  EXPECT_EQ(total, "소     계" + std::string(42 - 9 - 6, ' ') + "15,500");
  EXPECT_EQ(display_width(total), 42u);

  // 40 + 5 columns plus the blank exceed 42; the line grows to 46 instead of losing text.
  EXPECT_EQ(two_column_line(std::string(40, 'L'), "RRRRR"), std::string(40, 'L') + " RRRRR");
  EXPECT_EQ(two_column_line("", ""), std::string(42, ' '));
}

TEST(PrinterText, FourColumnRowCutsTextCellsToFourteenEightTenTen) {
  EXPECT_EQ(four_column_row("", "", "", ""), std::string(42, ' '));
  // 수동 차 ends at column 7 and 감 would end at 9, so the second cell stops there and gets one blank
  // to reach 8.
  EXPECT_EQ(four_column_row("2025-03-05 14:07", "수동 차감이요", "+0원", "5,000원"),
            "2025-03-05 14:" "수동 차 " "      +0원" "   5,000원");
  EXPECT_EQ(display_width(four_column_row("03-05 14:07", "충전", "+30,000원", "30,000원")), 42u);
}

// The amount cells may lose their unit to fit, as a plain cut would; losing a
// digit would print a wrong amount, so such an amount stays whole instead.
TEST(PrinterText, FourColumnRowNeverCutsADigitOfAnAmount) {
  const std::string first = std::string(14, ' ') + std::string(8, ' ');
  // With 원 the first amount needs 12 columns, without it exactly 10. The second shrinks from 11 to
  // 9 and gets one leading blank.
  EXPECT_EQ(four_column_row("", "", "+1,000,000원", "1,500,000원"), first + "+1,000,000" + " 1,500,000");
  // Even without 원 these need 11 and 12 columns, so the unit stays too and the row runs past 42.
  EXPECT_EQ(four_column_row("", "", "+10,000,000원", "-100,000,000원"), first + "+10,000,000원" + "-100,000,000원");
}

TEST(PrinterText, DigitGroupingAndWonFormats) {
  EXPECT_EQ(group_digits_u32(0), "0");
  EXPECT_EQ(group_digits_u32(999), "999");
  EXPECT_EQ(group_digits_u32(1000), "1,000");
  EXPECT_EQ(group_digits_u32(1234567), "1,234,567");
  EXPECT_EQ(group_digits_u32(UINT32_MAX), "4,294,967,295");
  EXPECT_EQ(group_digits_u64(214748364750000), "214,748,364,750,000");
  // Grouping drops the sign and format_won puts it back. The magnitude of INT64_MIN does not fit
  // in int64_t, so plain negation would overflow.
  EXPECT_EQ(group_digits_i64(-1234), "1,234");
  EXPECT_EQ(group_digits_i64(INT64_MIN), "9,223,372,036,854,775,808");

  EXPECT_EQ(format_won(0), "0원");
  EXPECT_EQ(format_won(-1234), "-1,234원");
  EXPECT_EQ(format_won(123456), "123,456원");
  EXPECT_EQ(format_signed_won(1234), "+1,234원");
  EXPECT_EQ(format_signed_won(0), "+0원");
  EXPECT_EQ(format_signed_won(-5000), "-5,000원");
  EXPECT_EQ(format_signed_won(INT64_MIN), "-9,223,372,036,854,775,808원");

  EXPECT_EQ(format_won(WonSum{}), "0원");
  EXPECT_EQ(format_won(WonSum{}.add(INT64_MAX).add(INT64_MAX)), "18,446,744,073,709,551,614원");
  EXPECT_EQ(format_won(WonSum{}.add(1000).add(-4000)), "-3,000원");
}

TEST(PrinterText, EncodedLineIsEucKrFollowedByCrLf) {
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"", "\r\n"},
      {"가나", "\xb0\xa1\xb3\xaa\r\n"},
      {"TEL 02-123", "TEL 02-123\r\n"},
      {"■ 합계", "\xa1\xe1 \xc7\xd5\xb0\xe8\r\n"},
      {"커피😀", "\xc4\xbf\xc7\xc7&#128512;\r\n"},
      // Line breaks and tabs inside a text pass through unchanged.
      {"a\r\nb\tc", "a\r\nb\tc\r\n"},
  };
  for (const auto& c : cases) {
    std::string document = "\x1b@";
    push_encoded_line(document, c.text);
    EXPECT_EQ(document, "\x1b@" + c.bytes) << c.text;
  }
}

// Hangul typed as separate jamo (decomposed, as some input methods and
// copied texts give it) prints and measures as its syllables.
TEST(PrinterText, DecomposedHangulPrintsAsItsSyllables) {
  const std::string decomposed = "\u110b\u1161\u1106\u1166\u1105\u1175\u110f\u1161\u1102\u1169 \u1112\u1161\u11ab\u110c\u1161\u11ab";
  ASSERT_EQ(decomposed.size(), 3u * 16 + 1);  // 16 jamo and the blank
  std::string printed, composed;
  push_encoded_line(printed, decomposed);
  push_encoded_line(composed, "아메리카노 한잔");
  EXPECT_EQ(printed, composed);
  EXPECT_EQ(compose_hangul(decomposed), "아메리카노 한잔");
  // Seven syllables at 2 columns plus the blank; as separate jamo it would be 16 * 2 + 1 = 33.
  EXPECT_EQ(display_width(decomposed), 15u);
  EXPECT_EQ(truncate_to_width(decomposed, 5), "아메");
  // A syllable without a final consonant takes a following one; a lone jamo,
  // and everything else, stays as it was.
  EXPECT_EQ(compose_hangul("\u3131가\u11a8 \u1100x \u1161"), "\u3131각 \u1100x \u1161");
}

TEST(PrinterText, TextCannotSendPrinterCommands) {
  // The literals are split so that a following letter such as d or B is not read as another hex
  // digit, and NUL is added as a char because a C string would end there.
  std::string document;
  // ESC d (feed), GS V (cut), DLE EOT (status), NUL, DEL.
  push_encoded_line(document, std::string("A\x1b" "d\x05" "B\x1dV\x01" "C\x10\x04" "D") + '\0' + "\x7f" "E");
  // Each control byte becomes one blank, and the letters that followed it print as text: 0x10 0x04
  // leaves two blanks between C and D.
  EXPECT_EQ(document, "A d B V C  D  E\r\n");
}

TEST(PrinterText, CommandBytes) {
  std::string document;
  push_initialize(document);
  push_alignment(document, Alignment::centre);
  push_alignment(document, Alignment::left);
  push_emphasis(document, true);
  push_emphasis(document, false);
  for (const CharacterSize size :
       {CharacterSize::normal, CharacterSize::double_height, CharacterSize::double_size, CharacterSize::quad}) {
    push_character_size(document, size);
  }
  // GS ! holds the width factor minus one in the high four bits and the height factor minus one in
  // the low four: 0x01 is double height, 0x11 double both ways, 0x33 fourfold both ways.
  const unsigned char expected[] = {0x1B, 0x40, 0x1B, 0x61, 0x01, 0x1B, 0x61, 0x00, 0x1B, 0x45, 0x01, 0x1B,
                                    0x45, 0x00, 0x1D, 0x21, 0x00, 0x1D, 0x21, 0x01, 0x1D, 0x21, 0x11, 0x1D,
                                    0x21, 0x33};
  EXPECT_EQ(document, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

}  // namespace
}  // namespace hardware::printer
