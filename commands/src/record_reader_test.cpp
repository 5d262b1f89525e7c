/*
 * Tests reading JSON into records and writing them back, by the exact text of results and errors.
 * Small local records cover the presence classes, refused unknown keys and omitted none members;
 * their RecordFields specialisations tell the reader and writer which members exist and in what
 * order. The table tests run JSON through outcome, which turns a read into `ok` or its error text,
 * so a row also fixes which of several errors comes first.
 */
#include "commands/record_reader.h"

#include <gtest/gtest.h>

namespace {

using commands::Json;
using commands::Presence;

enum class Size { small, large };

struct Line {
  std::string label;
  std::uint32_t amount = 0;
};

// One field of every presence class, a nested list and a choice.
struct Sample {
  std::string name;
  // A read leaves this 7 in place when the key is absent, as the field is declared defaulted.
  std::uint32_t count = 7;
  std::vector<Line> lines;
  std::optional<std::string> note;
  std::optional<std::string> tag;
  Size size = Size::large;
};

// Refuses keys it does not know, as the Naver Pay records do.
struct Pairing {
  std::string storeId;
  std::string deviceOrderToken;
};
struct Approval {
  std::string adminAccessToken;
  std::string adminAuthId;
  std::string reason;
};

// Leaves none members out when written.
struct Sparse {
  std::string port;
  std::optional<float> factor;
  std::optional<bool> kitchen;
};

}  // namespace

// The specialisations stand between two unnamed namespaces because they must be declared in a
// namespace enclosing commands, and before the first use that would instantiate the template.
template <>
struct commands::ChoiceNames<Size> {
  static constexpr std::array<std::string_view, 2> names = {"small", "large"};
};
template <>
struct commands::RecordFields<Line> {
  static constexpr std::string_view name = "Line";
  static constexpr auto fields = std::make_tuple(field("label", &Line::label, Presence::required),
                                                 field("amount", &Line::amount, Presence::required));
};
template <>
struct commands::RecordFields<Sample> {
  static constexpr std::string_view name = "Sample";
  // Order counts here: it sets the positions in the array form, as in `["a",1,[]]` for name, count
  // and lines, the order of the written text, and which missing key is reported first.
  static constexpr auto fields = std::make_tuple(field("name", &Sample::name, Presence::required),
                                                 field("count", &Sample::count, Presence::defaulted),
                                                 field("lines", &Sample::lines, Presence::required),
                                                 field("note", &Sample::note, Presence::optional),
                                                 field("tag", &Sample::tag, Presence::optional_defaulted),
                                                 field("size", &Sample::size, Presence::defaulted));
};
template <>
struct commands::RecordFields<Pairing> {
  static constexpr std::string_view name = "Pairing";
  static constexpr auto unknown_keys = UnknownKeys::refused;
  static constexpr auto fields = std::make_tuple(field("storeId", &Pairing::storeId, Presence::required),
                                                 field("deviceOrderToken", &Pairing::deviceOrderToken,
                                                       Presence::required));
};
template <>
struct commands::RecordFields<Approval> {
  static constexpr std::string_view name = "Approval";
  static constexpr auto unknown_keys = UnknownKeys::refused;
  static constexpr auto fields =
      std::make_tuple(field("adminAccessToken", &Approval::adminAccessToken, Presence::required),
                      field("adminAuthId", &Approval::adminAuthId, Presence::required),
                      field("reason", &Approval::reason, Presence::required));
};
template <>
struct commands::RecordFields<Sparse> {
  static constexpr std::string_view name = "Sparse";
  // An empty optional then gives no member at all, where Sample, without this line, writes `null`.
  static constexpr auto none_members = NoneMembers::omitted;
  static constexpr auto fields = std::make_tuple(field("port", &Sparse::port, Presence::required),
                                                 field("factor", &Sparse::factor, Presence::optional_defaulted),
                                                 field("kitchen", &Sparse::kitchen, Presence::optional_defaulted));
};

namespace {

// Catches DecodeError alone, so text that Json::parse itself rejects throws out of the helper and
// fails the test instead of passing for a read error.
template <class T>
std::string outcome(const char* json_text) {
  try {
    commands::ValueReader<T>::read(Json::parse(json_text));
    return "ok";
  } catch (const commands::DecodeError& e) {
    return e.what();
  }
}

// Keys are visited in byte order, and missing fields are reported afterwards in declaration order.
// So with both size and count wrong, count is reported, as it sorts first. Null is accepted for
// note and tag but refused for a defaulted field, whose key may be absent but not null.
TEST(RecordReader, ObjectFormFollowsPresenceAndKeyOrder) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"({"name":"a","lines":[]})", "ok"},
      {R"({"name":"a","lines":[],"extra":{"x":[null]},"Name":1,"n":null})", "ok"},
      {R"({"lines":[]})", "missing field `name`"},
      {R"({})", "missing field `name`"},
      {R"({"name":"a"})", "missing field `lines`"},
      // a wrong value is reported before a missing key, the first in byte order
      {R"({"count":"2"})", "invalid type: string \"2\", expected u32"},
      {R"({"size":"huge","count":-1,"name":"a"})", "invalid value: integer `-1`, expected u32"},
      {R"({"name":null,"lines":[]})", "invalid type: null, expected a string"},
      {R"({"name":"a","lines":[],"count":null})", "invalid type: null, expected u32"},
      {R"({"name":"a","lines":[],"size":null})", "invalid type: null, expected string or map"},
      {R"({"name":"a","lines":[],"note":null,"tag":null})", "ok"},
      {R"({"name":"a","lines":null})", "invalid type: null, expected a sequence"},
      {R"({"name":"a","lines":{}})", "invalid type: map, expected a sequence"},
      {R"({"name":"a","lines":[null]})", "invalid type: null, expected struct Line"},
      {R"({"name":"a","lines":[{"label":"x"}]})", "missing field `amount`"},
      {R"({"name":"a","lines":[["x"]]})", "invalid length 1, expected struct Line with 2 elements"},
      {R"({"name":"a","lines":[],"size":"Large"})", "unknown variant `Large`, expected `small` or `large`"},
      {R"("a")", "invalid type: string \"a\", expected struct Sample"},
      {R"(null)", "invalid type: null, expected struct Sample"},
      {R"(4)", "invalid type: integer `4`, expected struct Sample"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Sample>(c.json), c.want) << c.json;
}

// Position picks the field. For `["a"]`, count at 1 takes its default and still counts, while
// lines at 2 cannot be left off, so the length reported is 2 and not the 1 that was given. With
// too many elements the real length is reported, 9 for nine.
TEST(RecordReader, ArrayFormLengthsCountDefaultedFieldsPassedOver) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"([])", "invalid length 0, expected struct Sample with 6 elements"},
      // `count` may be left off, so the first field missing is `lines` at 2
      {R"(["a"])", "invalid length 2, expected struct Sample with 6 elements"},
      {R"(["a",1])", "invalid length 2, expected struct Sample with 6 elements"},
      // `note` is optional but not defaulted: its element must be there
      {R"(["a",1,[]])", "invalid length 3, expected struct Sample with 6 elements"},
      {R"(["a",1,[],null])", "ok"},
      {R"(["a",1,[],null,null,"small"])", "ok"},
      {R"(["a",1,[],null,null,"small",0])", "invalid length 7, expected fewer elements in array"},
      // elements are read before the length is judged
      {R"([1])", "invalid type: integer `1`, expected a string"},
      {R"(["a",1,[],null,null,"small",0,0,0])", "invalid length 9, expected fewer elements in array"},
      {R"(["a",1,[],null,null,"tiny",0])", "unknown variant `tiny`, expected `small` or `large`"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Sample>(c.json), c.want) << c.json;
}

// The list mixes both forms of Line, an object and an array, so the form is chosen per element and
// not per document.
TEST(RecordReader, BuildsTheRecordWithDefaultsAndNones) {
  const auto sample = commands::ValueReader<Sample>::read(
      Json::parse(R"({"name":"a","lines":[{"label":"x","amount":3},["y",4]],"note":"n"})"));
  EXPECT_EQ(sample.name, "a");
  EXPECT_EQ(sample.count, 7u);
  ASSERT_EQ(sample.lines.size(), 2u);
  EXPECT_EQ(sample.lines[1].label, "y");
  EXPECT_EQ(sample.lines[1].amount, 4u);
  EXPECT_EQ(sample.note, "n");
  EXPECT_EQ(sample.tag, std::nullopt);
  EXPECT_EQ(sample.size, Size::large);

  // Five elements leave off size alone, so count and tag take the given values and size stays
  // large.
  const auto from_array = commands::ValueReader<Sample>::read(Json::parse(R"(["b",2,[],"n","t"])"));
  EXPECT_EQ(from_array.count, 2u);
  EXPECT_EQ(from_array.tag, "t");
  EXPECT_EQ(from_array.size, Size::large);
}

// Unknown keys are met on the same byte order walk as values, so the first problem wins: `aaa`
// sorts before `adminAccessToken` and is reported over the wrong value there, while with `zzz` the
// wrong value comes first. `StoreId` is refused because names are matched by case.
TEST(RecordReader, StrictRecordsRefuseUnknownKeysInKeyOrder) {
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {outcome<Pairing>(R"({"storeId":"s","deviceOrderToken":"d"})"), "ok"},
      {outcome<Pairing>(R"(["s","d"])"), "ok"},
      {outcome<Pairing>(R"({"storeId":"s","deviceOrderToken":"d","extra":1})"),
       "unknown field `extra`, expected `storeId` or `deviceOrderToken`"},
      {outcome<Pairing>(R"({"StoreId":"s"})"), "unknown field `StoreId`, expected `storeId` or `deviceOrderToken`"},
      {outcome<Pairing>(R"({"storeId":"s"})"), "missing field `deviceOrderToken`"},
      {outcome<Approval>(R"({"aaa":1,"adminAccessToken":2})"),
       "unknown field `aaa`, expected one of `adminAccessToken`, `adminAuthId`, `reason`"},
      {outcome<Approval>(R"({"zzz":1,"adminAccessToken":2})"), "invalid type: integer `2`, expected a string"},
      {outcome<Approval>(R"({"adminAccessToken":"t"})"), "missing field `adminAuthId`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// A parsed JSON object holds a key once, so the repeat is given through a list of entries. The
// third entry is refused, after both fields of Line have been given.
TEST(RecordReader, RepeatedKeyFromOtherEntriesIsADuplicateField) {
  const std::vector<std::pair<std::string, Json>> entries = {{"label", "a"}, {"amount", 1}, {"label", "b"}};
  try {
    commands::read_record_entries<Line>(entries);
    // Reached when nothing was thrown; without it a reader that accepted the repeat would pass.
    FAIL() << "read";
  } catch (const commands::DecodeError& e) {
    EXPECT_STREQ(e.what(), "duplicate field `label`");
  }
}

// The text follows the field tuple and starts with name, while the JSON value sorts its keys and
// starts with count. In both, the quote inside the name is escaped and the Hangul letter stays as
// it is.
TEST(RecordWriter, TextKeepsDeclarationOrderAndValueSortsKeys) {
  Sample sample{"가\"b", 3, {{"x", 1}}, std::nullopt, "t", Size::small};
  EXPECT_EQ(commands::record_json_text(sample),
            R"({"name":"가\"b","count":3,"lines":[{"label":"x","amount":1}],"note":null,"tag":"t","size":"small"})");
  EXPECT_EQ(commands::record_json_value(sample).dump(),
            R"({"count":3,"lines":[{"amount":1,"label":"x"}],"name":"가\"b","note":null,"size":"small","tag":"t"})");

  EXPECT_EQ(commands::record_json_value(Sparse{"COM1", std::nullopt, false}).dump(),
            R"({"kitchen":false,"port":"COM1"})");
  // 0.1f is widened to double before it is printed, which brings out the digits of the nearest
  // float rather than `0.1`.
  EXPECT_EQ(commands::record_json_text(Sparse{"COM1", 0.1f, std::nullopt}),
            R"({"port":"COM1","factor":0.10000000149011612})");
}

// Sample has no equality operator, so the written texts are compared. A count of 0 differs from
// the default 7 and would show if the key were lost; 4294967295 is the largest u32, and the none
// tag passes through `null`.
TEST(RecordWriter, WrittenRecordsReadBackTheSame) {
  const Sample sample{"n", 0, {{"x", 4294967295u}}, "note", std::nullopt, Size::small};
  const auto again = commands::ValueReader<Sample>::read(Json::parse(commands::record_json_text(sample)));
  EXPECT_EQ(commands::record_json_text(again), commands::record_json_text(sample));
}

// JSON keys are strings, so the number is parsed from the key's text, and an error's column counts
// within the key: `-1` ends at column 2. 4294967296 is a number but one above the largest u32,
// hence a value error. In `1.5x` the wrong number type is reported ahead of the trailing letter.
TEST(NumberKeyedMap, ReadsDecimalKeysAndRefusesEverythingElse) {
  using Counts = std::map<std::uint32_t, std::uint32_t>;
  const auto counts = commands::ValueReader<Counts>::read(Json::parse(R"({"50000":2,"0":1,"4294967295":3})"));
  EXPECT_EQ(counts, (Counts{{0, 1}, {50000, 2}, {4294967295u, 3}}));

  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"([])", "invalid type: sequence, expected a map"},
      {R"(null)", "invalid type: null, expected a map"},
      {R"({"50000":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"50000":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"50000원":1})", "invalid value: expected key to be a number in quotes"},
      {R"({"1000 ":1})", "invalid value: expected key to be a number in quotes"},
      {R"({" 1000":1})", "invalid value: expected key to be a number in quotes"},
      {R"({"+1000":1})", "invalid value: expected key to be a number in quotes"},
      {R"({"":1})", "invalid value: expected key to be a number in quotes"},
      {R"({"-1":1})", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {R"({"-0":1})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 2"},
      {R"({"1.5":1})", "invalid type: floating point `1.5`, expected u32 at line 1 column 3"},
      {R"({"1e3":1})", "invalid type: floating point `1000.0`, expected u32 at line 1 column 3"},
      {R"({"4294967296":1})", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {R"({"99999999999999999999":1})", "invalid type: floating point `1e20`, expected u32 at line 1 column 20"},
      {R"({"1.5x":1})", "invalid type: floating point `1.5`, expected u32 at line 1 column 3"},
      {R"({"01":1})", "invalid number at line 1 column 2"},
      {R"({"-":1})", "EOF while parsing a value at line 1 column 1"},
      {R"({"1.":1})", "EOF while parsing a value at line 1 column 2"},
      {R"({"1ex":1})", "invalid number at line 1 column 3"},
      // keys are visited in byte order, each key before its value
      {R"({"2":"x","10a":1})", "invalid value: expected key to be a number in quotes"},
  };
  // In the last case `10a` sorts before `2` as text, so its bad key is reported before the wrong
  // value under `2`.
  for (const auto& c : cases) EXPECT_EQ(outcome<Counts>(c.json), c.want) << c.json;
}

}  // namespace
