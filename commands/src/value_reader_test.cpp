/*
 * Checks which JSON values the readers accept and the exact text of the error for those they
 * refuse. The error tests go through error_of, which turns a thrown DecodeError into a string that
 * can be compared in a table. Two small enums declared here, with their ChoiceNames
 * specializations, exercise the reading of choices without depending on any real command.
 */
#include "commands/value_reader.h"

#include <gtest/gtest.h>

namespace {

using commands::Json;

// Returns the message of the DecodeError thrown for the given JSON text. If the read succeeds it
// returns "<read>", which equals none of the expected messages, so a value accepted by mistake
// shows up as a plain mismatch.
template <class T>
std::string error_of(const char* json_text) {
  try {
    commands::ValueReader<T>::read(Json::parse(json_text));
  } catch (const commands::DecodeError& e) {
    return e.what();
  }
  return "<read>";
}

// Whether a number is an integer depends on how it is written: 96e2 is whole but still floating
// point, and 18446744073709551616 becomes floating point because it exceeds 64 bits. An integer
// that is merely out of range, such as 256 for u8, is an invalid value and not an invalid type.
TEST(ValueReader, DescribesTheOffendingValueAsTheInterfaceExpects) {
  struct Case {
    // The reader has already run when the table is built; the loop below only compares strings.
    std::string got, want;
  } cases[] = {
      {error_of<std::uint32_t>("\"9600\""), "invalid type: string \"9600\", expected u32"},
      {error_of<std::uint32_t>("9600.0"), "invalid type: floating point `9600.0`, expected u32"},
      {error_of<std::uint32_t>("96e2"), "invalid type: floating point `9600.0`, expected u32"},
      {error_of<std::uint32_t>("-1"), "invalid value: integer `-1`, expected u32"},
      {error_of<std::uint32_t>("4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {error_of<std::uint8_t>("256"), "invalid value: integer `256`, expected u8"},
      {error_of<std::uint16_t>("65536"), "invalid value: integer `65536`, expected u16"},
      {error_of<std::int32_t>("2147483648"), "invalid value: integer `2147483648`, expected i32"},
      {error_of<std::int64_t>("9223372036854775808"), "invalid value: integer `9223372036854775808`, expected i64"},
      {error_of<std::uint64_t>("-5"), "invalid value: integer `-5`, expected u64"},
      {error_of<std::uint32_t>("1.5"), "invalid type: floating point `1.5`, expected u32"},
      {error_of<std::uint32_t>("1e20"), "invalid type: floating point `1e20`, expected u32"},
      {error_of<std::uint32_t>("1e-7"), "invalid type: floating point `1e-7`, expected u32"},
      // Whole values keep their point and zero up to 1e16; the exponent is
      // only for very large and very small magnitudes.
      {error_of<std::uint32_t>("100000.0"), "invalid type: floating point `100000.0`, expected u32"},
      {error_of<std::uint32_t>("2e6"), "invalid type: floating point `2000000.0`, expected u32"},
      {error_of<std::uint32_t>("1e15"), "invalid type: floating point `1000000000000000.0`, expected u32"},
      {error_of<std::uint32_t>("1e16"), "invalid type: floating point `1e16`, expected u32"},
      {error_of<std::uint32_t>("18446744073709551616"), "invalid type: floating point `1.8446744073709552e19`, expected u32"},
      {error_of<std::uint32_t>("0.0001"), "invalid type: floating point `0.0001`, expected u32"},
      {error_of<std::uint32_t>("-0.000015"), "invalid type: floating point `-1.5e-5`, expected u32"},
      {error_of<std::uint32_t>("0.1"), "invalid type: floating point `0.1`, expected u32"},
      {error_of<std::uint32_t>("-0.0"), "invalid type: floating point `-0.0`, expected u32"},
      {error_of<std::uint32_t>("1.7976931348623157e308"),
       "invalid type: floating point `1.7976931348623157e308`, expected u32"},
      {error_of<std::uint32_t>("true"), "invalid type: boolean `true`, expected u32"},
      {error_of<bool>("1"), "invalid type: integer `1`, expected a boolean"},
      {error_of<std::string>("null"), "invalid type: null, expected a string"},
      {error_of<std::string>("[]"), "invalid type: sequence, expected a string"},
      {error_of<std::string>("{}"), "invalid type: map, expected a string"},
      {error_of<std::vector<std::string>>("[\"a\", 1]"), "invalid type: integer `1`, expected a string"},
      {error_of<std::vector<std::string>>("\"a\""), "invalid type: string \"a\", expected a sequence"},
      {error_of<float>("\"2\""), "invalid type: string \"2\", expected f32"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ValueReader, WritesSingleFloatsByTheSameRules) {
  // Gives the short form of the float itself, not the longer digits of its double value.
  EXPECT_EQ(commands::format_float(0.1f), "0.1");
  EXPECT_EQ(commands::format_float(2.0f), "2.0");
  EXPECT_EQ(commands::format_float(100000.0f), "100000.0");
  EXPECT_EQ(commands::format_float(1e20f), "1e20");
}

TEST(ValueReader, EscapesStringsLikeTheInterfaceReadsThem) {
  EXPECT_EQ(commands::describe_found(Json("a\"b\\c\t\r\n")), R"(string "a\"b\\c\t\r\n")");
  // The explicit length is needed because the string would otherwise end at the NUL byte and lose
  // the x.
  EXPECT_EQ(commands::describe_found(Json(std::string("nul\0x", 5))), R"(string "nul\0x")");
  // The space after \x07 ends the escape; without it the d and e of "del" would be read as further
  // hexadecimal digits.
  EXPECT_EQ(commands::describe_found(Json("bell\x07 del\x7f")), R"(string "bell\u{7} del\u{7f}")");
  EXPECT_EQ(commands::describe_found(Json("아메리카노 ☕")), "string \"아메리카노 ☕\"");
  // The zero-width space is valid text but invisible, so it is escaped to show up in the message.
  EXPECT_EQ(commands::describe_found(Json("zw\u200bsp")), R"(string "zw\u{200b}sp")");
}

// Covers the outermost values that still fit, the counterparts of the refusals one step beyond in
// the error table.
TEST(ValueReader, AcceptsTheTypesItPromises) {
  EXPECT_EQ(commands::ValueReader<std::uint32_t>::read(Json::parse("4294967295")), 4294967295u);
  EXPECT_EQ(commands::ValueReader<std::int64_t>::read(Json::parse("-9223372036854775808")), INT64_MIN);
  EXPECT_EQ(commands::ValueReader<std::uint64_t>::read(Json::parse("18446744073709551615")), UINT64_MAX);
  // A float also accepts whole numbers, both unsigned and negative, although the integer readers
  // refuse 2.0.
  EXPECT_FLOAT_EQ(commands::ValueReader<float>::read(Json::parse("2")), 2.0f);
  EXPECT_FLOAT_EQ(commands::ValueReader<float>::read(Json::parse("-3")), -3.0f);
  EXPECT_FLOAT_EQ(commands::ValueReader<float>::read(Json::parse("2.5")), 2.5f);
  // For an optional, null means absent and is no error, while a plain string refuses it.
  EXPECT_EQ(commands::ValueReader<std::optional<std::string>>::read(Json(nullptr)), std::nullopt);
}

// The enumerators stand in the same order as the names given below. double_size and its name
// "double" differ on purpose of the test: they are matched by position, both being fourth.
enum class Size { hide, normal, double_height, double_size, quad };
// Two choices, to reach the "a or b" wording; the five of Size reach the "one of" list.
enum class Pair { left, right };

}  // namespace

// A specialization has to be declared in a namespace that encloses the template, so the unnamed
// namespace is closed here and reopened afterwards. It must also come before the first use of the
// reader for this enum.
template <>
struct commands::ChoiceNames<Size> {
  // One name per enumerator, in the same order; adding or moving an enumerator means changing this
  // array too.
  static constexpr std::array<std::string_view, 5> names = {"hide", "normal", "double_height", "double", "quad"};
};
template <>
struct commands::ChoiceNames<Pair> {
  static constexpr std::array<std::string_view, 2> names = {"left", "right"};
};

namespace {

// A choice may be given as its name or as a map whose one key is the name and whose value is null.
// Names are matched with their case, so "Quad" is unknown.
TEST(ValueReader, ReadsChoicesFromNamesOrSingleKeyMaps) {
  EXPECT_EQ(commands::ValueReader<Size>::read(Json("double")), Size::double_size);
  EXPECT_EQ(commands::ValueReader<Size>::read(Json::parse(R"({"quad":null})")), Size::quad);
  EXPECT_EQ(error_of<Size>(R"({"quad":1})"), "invalid type: integer `1`, expected unit");
  // An empty map and one with two keys fail alike, since neither says which single choice is
  // meant.
  EXPECT_EQ(error_of<Size>("{}"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(error_of<Size>(R"({"quad":null,"hide":null})"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(error_of<Size>("\"Quad\""),
            "unknown variant `Quad`, expected one of `hide`, `normal`, `double_height`, `double`, `quad`");
  EXPECT_EQ(error_of<Pair>("\"up\""), "unknown variant `up`, expected `left` or `right`");
  EXPECT_EQ(error_of<Size>("3"), "invalid type: integer `3`, expected string or map");
  // The opposite direction, from enumerator to name.
  EXPECT_EQ(commands::choice_name(Size::double_height), "double_height");
}

}  // namespace
