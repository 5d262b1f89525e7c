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

TEST(LastCharacters, CutsByScalarValuesFromTheEnd) {
  EXPECT_EQ(platform::last_characters("카드7788", 4), "7788");
  EXPECT_EQ(platform::last_characters("번호카드", 3), "호카드");
  EXPECT_EQ(platform::last_characters("ab", 4), "ab");
  EXPECT_EQ(platform::last_characters("ab", 0), "");
  EXPECT_EQ(platform::ascii_lower("EasyCard.EXE 권한 À"), "easycard.exe 권한 À");
}

TEST(FirstCharacters, CountsUnicodeScalarValuesNotBytes) {
  EXPECT_EQ(platform::first_characters("abc", 2), "ab");
  EXPECT_EQ(platform::first_characters("abc", 5), "abc");
  EXPECT_EQ(platform::first_characters("주문번호", 2), "주문");
  EXPECT_EQ(platform::first_characters("a\xF0\x9F\x98\x80" "b", 2), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(platform::first_characters("", 3), "");
  EXPECT_EQ(platform::first_characters("abc", 0), "");
  EXPECT_EQ(platform::count_characters("주문 1"), 4u);
  EXPECT_EQ(platform::count_characters("a\xF0\x9F\x98\x80" "b"), 3u);
  EXPECT_EQ(platform::count_characters(""), 0u);
}

TEST(UuidForm, HyphensInPlaceAndHexDigitsOfTheAllowedCase) {
  using platform::HexCase;
  EXPECT_TRUE(platform::is_uuid_form("0f0f0f0f-1111-4222-8333-44444444abcd", HexCase::lower));
  EXPECT_TRUE(platform::is_uuid_form("0F0F0F0F-1111-4222-8333-44444444ABcd", HexCase::either));
  EXPECT_FALSE(platform::is_uuid_form("0F0F0F0F-1111-4222-8333-44444444ABcd", HexCase::lower));
  for (const char* text : {"", "0f0f0f0f-1111-4222-8333-44444444abc", "0f0f0f0f-1111-4222-8333-44444444abcde",
                           "0f0f0f0f11111-4222-8333-44444444abcd", "0f0f0f0g-1111-4222-8333-44444444abcd",
                           "{f0f0f0f-1111-4222-8333-44444444abc}", "0f0f0f0f-1111-4222-8333-44444444abc "}) {
    EXPECT_FALSE(platform::is_uuid_form(text, HexCase::either)) << text;
  }
}
