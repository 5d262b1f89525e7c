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
