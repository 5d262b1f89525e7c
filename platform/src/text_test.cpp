/*
 * Checks trimming, counting, cutting and the UUID form with text whose characters take one to four
 * bytes, so that a mix-up of bytes and characters shows.
 */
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

TEST(FirstCharacters, CountsUnicodeScalarValuesNotBytes) {
  EXPECT_EQ(platform::first_characters("abc", 2), "ab");
  EXPECT_EQ(platform::first_characters("abc", 5), "abc");
  EXPECT_EQ(platform::first_characters("주문번호", 2), "주문");
  // The four bytes from F0 are one character, so two characters are five bytes here. The b stands
  // in a literal of its own because it is a hex digit and would be read into the escape before it.
  EXPECT_EQ(platform::first_characters("a\xF0\x9F\x98\x80" "b", 2), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(platform::first_characters("", 3), "");
  EXPECT_EQ(platform::first_characters("abc", 0), "");
  // Two Hangul syllables of three bytes each, a blank and a digit: eight bytes, four characters.
  EXPECT_EQ(platform::count_characters("주문 1"), 4u);
  EXPECT_EQ(platform::count_characters("a\xF0\x9F\x98\x80" "b"), 3u);
  EXPECT_EQ(platform::count_characters(""), 0u);
}

TEST(UuidForm, HyphensInPlaceAndHexDigitsOfTheAllowedCase) {
  using platform::HexCase;
  EXPECT_TRUE(platform::is_uuid_form("0f0f0f0f-1111-4222-8333-44444444abcd", HexCase::lower));
  EXPECT_TRUE(platform::is_uuid_form("0F0F0F0F-1111-4222-8333-44444444ABcd", HexCase::either));
  EXPECT_FALSE(platform::is_uuid_form("0F0F0F0F-1111-4222-8333-44444444ABcd", HexCase::lower));
  // Besides the empty text, one text is a digit short and one a digit long; the others have 36
  // characters and fail on a digit in a hyphen's place, a g, braces or a trailing blank.
  for (const char* text : {"", "0f0f0f0f-1111-4222-8333-44444444abc", "0f0f0f0f-1111-4222-8333-44444444abcde",
                           "0f0f0f0f11111-4222-8333-44444444abcd", "0f0f0f0g-1111-4222-8333-44444444abcd",
                           "{f0f0f0f-1111-4222-8333-44444444abc}", "0f0f0f0f-1111-4222-8333-44444444abc "}) {
    EXPECT_FALSE(platform::is_uuid_form(text, HexCase::either)) << text;
  }
}
