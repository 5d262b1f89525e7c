/*
 * Checks which members leading_members recovers from text that is whole, cut short or not an
 * object, and the exact refusal of an oversized call.
 */
#include "commands/call_text.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// What a call's text holds before its arguments is read from its head alone,
// wherever the head was cut.
TEST(CallText, TheMembersBeforeTheArgumentsAreReadFromTheHeadAlone) {
  const std::string whole = R"({"token":"t","cmd":"print_receipt","id":7,"args":{"data":{"items":[1,2,3]}},"x":1})";
  // The first two heads agree because the parse ends at the brace after args, ahead of the cut.
  // The fourth is cut inside the value of cmd; a string without its closing quote is never
  // delivered, so only token remains.
  const std::pair<std::string, json> cases[] = {
      {whole, {{"token", "t"}, {"cmd", "print_receipt"}, {"id", 7}}},
      {whole.substr(0, whole.find("[1") + 2), {{"token", "t"}, {"cmd", "print_receipt"}, {"id", 7}}},
      {whole.substr(0, whole.find(R"(,"id")")), {{"token", "t"}, {"cmd", "print_receipt"}}},
      {whole.substr(0, whole.find("print_")), {{"token", "t"}}},
      {R"({"args":{"a":1},"cmd":"print_receipt"})", json::object()},
      {R"([{"cmd":"print_receipt"}])", json::object()},
      {"not json", json::object()},
  };
  for (const auto& [head, members] : cases) EXPECT_EQ(commands::leading_members(head), members) << head;
  EXPECT_EQ(commands::oversized_call_refusal("print_receipt"),
            "invalid args `args` for command `print_receipt`: input longer than 4194304 bytes");
}

}  // namespace
