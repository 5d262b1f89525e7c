#include "platform/text.h"

#include <gtest/gtest.h>

TEST(TrimUnicodeSpace, RemovesEveryKindOfBlankAtBothEndsOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  주문  ", "주문"},
      {"\xE3\x80\x80" "a b" "\xC2\xA0", "a b"},  // ideographic space, no-break space
      {"\xE2\x80\x83x\xE2\x80\xA8", "x"},  // em space, line separator
      {"a\xE2\x80\x8B", "a\xE2\x80\x8B"},  // zero width space is no white space
  };
  for (const auto& c : cases) EXPECT_EQ(platform::trim_unicode_space(c.in), c.out) << c.in;
}

TEST(DecodeUtf8Lossy, ReplacesEachMalformedSequenceLikeTheWhatwgDecoder) {
  struct Case {
    std::string in;
    std::string out;
    bool malformed;
  } cases[] = {
      {"", "", false},
      {"주문 OK", "주문 OK", false},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD", false},              // a real U+FFFD is no fault
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b", true},              // a byte that never starts a sequence
      {"\xE1\x80" "A", "\xEF\xBF\xBD" "A", true},            // a cut sequence keeps the byte after it
      {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", true},  // overlong: each byte on its own
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", true},  // a surrogate
      {"\xF0\x9F\x98", "\xEF\xBF\xBD", true},                // cut at the end: one replacement
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false},
  };
  for (const auto& c : cases) {
    bool malformed = !c.malformed;
    EXPECT_EQ(platform::decode_utf8_lossy(c.in, &malformed), c.out) << c.in;
    EXPECT_EQ(malformed, c.malformed) << c.in;
  }
}

TEST(DecodeUtf16Lossy, ReadsBothByteOrdersAndReplacesBrokenUnits) {
  struct Case {
    std::string in;
    bool big_endian;
    std::string out;
    bool malformed;
  } cases[] = {
      {std::string("O\0K\0", 4), false, "OK", false},
      {std::string("\0O\0K", 4), true, "OK", false},
      {"\xFC\xC8", false, "\xEC\xA3\xBC", false},                           // 주
      {std::string("\x3D\xD8\x00\xDE", 4), false, "\xF0\x9F\x98\x80", false},               // a surrogate pair
      {std::string("\x3D\xD8" "A\0", 4), false, "\xEF\xBF\xBD" "A", true},   // lead without trail
      {std::string("\x00\xDE", 2), false, "\xEF\xBF\xBD", true},                             // lone trail
      {std::string("A\0B", 3), false, "A\xEF\xBF\xBD", true},                // odd last byte
  };
  for (const auto& c : cases) {
    bool malformed = !c.malformed;
    EXPECT_EQ(platform::decode_utf16_lossy(c.in, c.big_endian, &malformed), c.out);
    EXPECT_EQ(malformed, c.malformed);
  }
}

TEST(Characters, CountAndCutByScalarValuesNotBytes) {
  EXPECT_EQ(platform::count_characters(""), 0u);
  EXPECT_EQ(platform::count_characters("카드1234"), 6u);
  EXPECT_EQ(platform::count_characters("\xF0\x9F\x98\x80"), 1u);
  EXPECT_EQ(platform::first_characters("카드번호", 2), "카드");
  EXPECT_EQ(platform::first_characters("ab", 5), "ab");
  EXPECT_EQ(platform::first_characters("ab", 0), "");
  EXPECT_EQ(platform::last_characters("카드7788", 4), "7788");
  EXPECT_EQ(platform::last_characters("번호카드", 3), "호카드");
  EXPECT_EQ(platform::last_characters("ab", 4), "ab");
  EXPECT_EQ(platform::last_characters("ab", 0), "");
  EXPECT_EQ(platform::ascii_lower("EasyCard.EXE 권한 À"), "easycard.exe 권한 À");
}
