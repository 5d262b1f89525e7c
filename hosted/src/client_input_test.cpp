#include "client_input.h"

#include <gtest/gtest.h>

#include <string>

namespace hosted {
namespace {

std::string nested(int depth, const std::string& inside = "1") {
  return std::string(static_cast<std::size_t>(depth), '[') + inside + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(ClientInput, RefusesJsonNestedBeyondTheLimitBeforeParsing) {
  EXPECT_EQ(parse_client_json(nested(kMaxJsonDepth)).problem, JsonProblem::none);
  EXPECT_EQ(parse_client_json(nested(kMaxJsonDepth + 1)).problem, JsonProblem::too_deep);
  // The depth that ended the service in the JSON writer, in arrays and objects.
  EXPECT_EQ(parse_client_json(R"({"data":)" + nested(100'000) + "}").problem, JsonProblem::too_deep);
  std::string objects;
  for (int i = 0; i < 100'000; ++i) objects += R"({"a":)";
  EXPECT_EQ(parse_client_json(objects).problem, JsonProblem::too_deep);
  EXPECT_EQ(parse_client_json("{not json").problem, JsonProblem::invalid);
}

TEST(ClientInput, CountsOnlyBracketsOutsideStrings) {
  const std::string brackets_in_text = R"({"a":")" + std::string(1000, '[') + R"(\"[[["})";
  EXPECT_TRUE(json_depth_within(brackets_in_text, 1));
  auto parsed = parse_client_json(brackets_in_text);
  ASSERT_EQ(parsed.problem, JsonProblem::none);
  EXPECT_EQ(parsed.value["a"].get<std::string>().size(), 1004u);
  EXPECT_FALSE(json_depth_within(R"({"a":"\\",[[1]]})", 2));  // an escaped backslash ends the string
}

// What the service reads of a call's body before it runs must be what the
// call gets: a top-level member named twice, however spelt, is refused.
TEST(ClientInput, RefusesATopLevelMemberNamedTwiceWhenAsked) {
  struct Case {
    std::string text;
    JsonProblem problem;
  };
  const Case cases[] = {
      {R"({"p_store_id":"a","p_store_id":"b"})", JsonProblem::duplicate_key},
      {R"({"p_store_id":"a","p\u005fstore_id":"b"})", JsonProblem::duplicate_key},
      {R"({"p_store_id":"a","p_items":[{"id":1,"id":2}],"p_x":{"k":1,"k":2}})", JsonProblem::none},
      {R"([{"p_store_id":"a"},{"p_store_id":"b"}])", JsonProblem::none},
      {R"({"p_store_id":"a","p_store_id":)", JsonProblem::invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_client_json(c.text, true).problem, c.problem) << c.text;
  EXPECT_EQ(parse_client_json(R"({"a":1,"a":2})").problem, JsonProblem::none);
  const auto parsed = parse_client_json(R"({"p_a":"x","p_items":[{"n":1}]})", true);
  EXPECT_EQ(parsed.value, nlohmann::json::parse(R"({"p_a":"x","p_items":[{"n":1}]})"));
}

TEST(ClientInput, TellsUtf8FromOtherBytes) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"plain ascii", true},
      {"미렐룬드 커피", true},
      {"\xF0\x9F\xA7\x91", true},  // four bytes
      {"\xFF", false},
      {"\xC3", false},             // cut short
      {"\xC0\xAF", false},         // overlong "/"
      {"\xED\xA0\x80", false},     // a surrogate
      {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
      {"ok\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace hosted
