#include "cp949/cp949.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "system_cp949.h"

namespace {

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

std::string reference(char32_t c) { return "&#" + std::to_string(static_cast<std::uint32_t>(c)) + ";"; }

const std::string R = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

std::string hex(std::string_view bytes) {
  std::string s;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  return s;
}

// Collects disagreements so that one wrong table region reports a few samples, not thousands.
struct Mismatches {
  std::size_t count = 0;
  std::vector<std::string> samples;
  void add(std::string what) {
    if (++count <= 10) samples.push_back(std::move(what));
  }
};

void PrintTo(const Mismatches& m, std::ostream* os) {
  *os << m.count << " mismatches";
  for (const auto& s : m.samples) *os << "\n  " << s;
}

TEST(Encode, AgreesWithTheSystemForEveryScalarValue) {
  Mismatches mismatches;
  std::size_t mapped = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // glibc drops the tag characters without a word; the standard writes them as references.
    if (c >= 0xE0000 && c <= 0xE007F) continue;
    const std::string input = utf8(c);
    const std::optional<std::string> converted = system_cp949::encode(input);
    if (converted && c >= 0x80) ++mapped;
    const std::string expected = converted ? *converted : reference(c);
    const std::string actual = cp949::encode(input);
    if (actual != expected) {
      mismatches.add("U+" + hex(input) + ": expected " + hex(expected) + "got " + hex(actual));
    }
  }
  EXPECT_EQ(mismatches.count, 0u) << testing::PrintToString(mismatches);
  EXPECT_EQ(mapped, 17048u);  // KS X 1001 (with the euro and registered signs) plus 8822 extra syllables
}

TEST(Decode, AgreesWithTheSystemForEveryLeadAndSecondByte) {
  Mismatches mismatches;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned second = 0x00; second <= 0xFF; ++second) {
      const std::string input{static_cast<char>(lead), static_cast<char>(second)};
      const std::optional<std::string> converted = system_cp949::decode(input);
      // A pair the system rejects is one error; an ASCII second byte then stands as itself.
      std::string expected;
      if (converted) {
        expected = *converted;
      } else {
        expected = R;
        if (second < 0x80) expected += static_cast<char>(second);
      }
      const std::string actual = cp949::decode(input);
      if (actual != expected) mismatches.add(hex(input) + ": expected " + hex(expected) + "got " + hex(actual));
    }
  }
  EXPECT_EQ(mismatches.count, 0u) << testing::PrintToString(mismatches);
}

TEST(Decode, SingleBytes) {
  for (unsigned b = 0; b <= 0xFF; ++b) {
    const std::string input(1, static_cast<char>(b));
    // Bytes below 0x80 are ASCII; every other byte alone is an error (a lead cut off by the end).
    EXPECT_EQ(cp949::decode(input), b < 0x80 ? input : R) << hex(input);
  }
}

TEST(Decode, ErrorsFollowTheDecoderAlgorithm) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"a\xB0\xA1" "b", "a가b"},
      {"\x80" "a", R + "a"},                     // 0x80 is no lead
      {"\xFF\xB0\xA1", R + "가"},                 // nor is 0xFF
      {"\xB0\xA1\xB0", "가" + R},                 // lead cut off by the end
      {"\x81\x30}", R + "0}"},                    // trail below the range: ASCII kept
      {"\x81\x5B" "A", R + "[A"},                 // trail in the range but unmapped: ASCII kept
      {"\xC7\x41", R + "A"},                      // unmapped pair with a letter trail
      {"\x81\x80" "a", R + "a"},                  // unmapped non-ASCII trail is consumed
      {"\x81\xFF" "a", R + "a"},                  // as is a trail above the range
      {"\xC9\xA1\xB0\xA1", R + "가"},             // user-defined area: one error for the pair
      {"\xB0\xB0\xA1", "같" + R},                 // B0 B0 is a pair; A1 then ends the input
      {"\xA2\xE8", R},                            // KS X 1001:2002's U+327E is not in the index
      {"kiosk_cb({'MSG':'\xBD\xC2\xC0\xCE'})", "kiosk_cb({'MSG':'승인'})"},
      {"kiosk_cb({'MSG':'\xBD'})", "kiosk_cb({'MSG':'" + R + "'})"},  // the quote survives
  };
  for (const auto& c : cases) EXPECT_EQ(cp949::decode(c.bytes), c.text) << hex(c.bytes);
}

TEST(Encode, Texts) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"", ""},
      {std::string("a\0\r\n\t~\\", 7), std::string("a\0\r\n\t~\\", 7)},
      {"가나", "\xB0\xA1\xB3\xAA"},
      {"똠 힣", "\x8C\x63 \xC6\x52"},              // extra syllables outside KS X 1001
      {"€®·～丁", "\xA2\xE6\xA2\xE7\xA1\xA4\xA2\xA6\xEF\xCB"},
      {"커피😀1", "\xC4\xBF\xC7\xC7&#128512;1"},
      {"㉾", "&#12926;"},
      {"\xF3\xA0\x80\x81", "&#917505;"},          // a tag character
  };
  for (const auto& c : cases) EXPECT_EQ(cp949::encode(c.text), c.bytes) << c.text;
}

TEST(Encode, InvalidUtf8ReadsAsReplacementPerMaximalSubpart) {
  const std::string r = "&#65533;";
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + r + r + r + "b" + r + "c" + r + r + "d"},
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xC0\xAF", r + r},                  // overlong
      {"\xE0\x80\xAF", r + r + r},          // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xF5\x80", r + r},
      {"\xEA\xB0" "A", r + "A"},            // truncated, next character intact
      {"\xEA\xB0\xEA\xB0\x80", r + "\xB0\xA1"},  // broken 가 then 가
      {"\xF0\x9F\x98", r},                  // truncated by the end
  };
  for (const auto& c : cases) EXPECT_EQ(cp949::encode(c.text), c.bytes) << hex(c.text);
}

}  // namespace
