/*
 * Pins down the text formats of the bridge in both directions: messages read from a page, and the
 * scripts, events and answers sent to it. Most cases sit at an edge, such as a message just under
 * or over the length limit, an origin that differs by a few characters, or text that would end a
 * string literal early if it were not escaped.
 */
#include "bridge.h"
#include "commands/call_text.h"
#include "commands/nesting.h"

#include <gtest/gtest.h>

namespace app_shell {
namespace {

TEST(BridgeMessage, ReadsTokenCommandAndArguments) {
  auto message = parse_bridge_message(R"({"token":"t","cmd":"speak_korean","args":{"text":"  ","n":57600}})");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->token, "t");
  EXPECT_EQ(message->command, "speak_korean");
  EXPECT_EQ(message->args, nlohmann::json::parse(R"({"text":"  ","n":57600})"));
  // A whole number must stay an integer and not become a floating-point value on its way through
  // the bridge.
  EXPECT_TRUE(message->args["n"].is_number_integer());

  auto without_args = parse_bridge_message(R"({"token":"t","cmd":"x"})");
  ASSERT_TRUE(without_args);
  EXPECT_EQ(without_args->args, nlohmann::json::object());
}

TEST(BridgeMessage, ArgumentsNestedTooDeepAreRefusedWhereTheCallEnters) {
  // The parser has to get through 90000 levels without failing, since the refusal comes only
  // afterwards, from nesting_refusal. The arguments are moved into it because copying a value this
  // deep would recurse once per level.
  const std::string deep = std::string(90000, '[') + std::string(90000, ']');
  auto message = parse_bridge_message(R"({"token":"t","cmd":"terminal_wal_write","args":{"payload":)" + deep + "}}");
  ASSERT_TRUE(message);
  EXPECT_EQ(commands::nesting_refusal(message->command, std::move(message->args)),
            "invalid args `payload` for command `terminal_wal_write`: recursion limit exceeded");
}

// A message longer than a call may be is read only up to its arguments.
TEST(BridgeMessage, AMessageLongerThanACallMayBeIsReadOnlyUpToItsArguments) {
  const std::string head = R"({"token":"t","cmd":"print_kitchen_ticket","args":{"data":{"items":[)";
  std::string text;
  // The closing "]}}}" adds 4 bytes to the head and the blanks, so this message ends 6 bytes below
  // the limit. In the other round the blanks alone fill the limit, and the head and the closing
  // push the text over it.
  const std::size_t within = commands::kMaxCallTextBytes - head.size() - 10;
  for (const bool too_long : {false, true}) {
    text = head + std::string(too_long ? commands::kMaxCallTextBytes : within, ' ') + "]}}}";
    auto message = parse_bridge_message(text);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->too_long, too_long);
    EXPECT_EQ(message->token, "t");
    EXPECT_EQ(message->command, "print_kitchen_ticket");
    // The token and the command are read in both rounds; the arguments are there only when the
    // whole text was parsed.
    EXPECT_EQ(message->args.contains("data"), !too_long);
  }
}

TEST(BridgeMessage, AnythingElseIsNoMessage) {
  // In turn: no text, JSON that is not an object, a missing token or command, one of the wrong
  // type, and JSON that is cut off.
  for (const char* text : {"", "null", "\"speak_korean\"", R"({"cmd":"x"})", R"({"token":"t"})",
                           R"({"token":1,"cmd":"x"})", R"({"token":"t","cmd":["x"]})", "{\"token\":"}) {
    EXPECT_FALSE(parse_bridge_message(text)) << text;
  }
}

TEST(PackedOrigin, OnlyTheInterfacesOwnOrigin) {
  for (const char* uri : {"mirelund://app", "mirelund://app/", "mirelund://app/customer-display?x=1"}) {
    EXPECT_TRUE(is_packed_origin(uri)) << uri;
  }
  // The comparison is byte for byte, so a longer host, a port, a user part or a scheme in capitals
  // each makes a different origin.
  for (const char* uri : {"", "about:blank", "https://app/", "mirelund://app.example/", "mirelund://app:80/",
                          "mirelund://app@evil/", "mirelund://other/", "MIRELUND://app/", "file:///index.html",
                          "data:text/html,mirelund://app/"}) {
    EXPECT_FALSE(is_packed_origin(uri)) << uri;
  }
}

TEST(AnswerEnvelope, ValueOrErrorTextAsJson) {
  EXPECT_EQ(answer_envelope(commands::Answer::null()), "[true,null]");
  EXPECT_EQ(answer_envelope(commands::Answer::success_json_text(R"({"a":[1,"한"]})")), R"([true,{"a":[1,"한"]}])");
  EXPECT_EQ(answer_envelope(commands::Answer::failure("Command x not found")), R"([false,"Command x not found"])");
  EXPECT_EQ(answer_envelope(commands::Answer::failure("a \"quoted\"\nline")), R"([false,"a \"quoted\"\nline"])");
  // An OS error text in a legacy encoding still makes valid JSON.
  EXPECT_EQ(answer_envelope(commands::Answer::failure("\xb0\xa1")), "[false,\"\xef\xbf\xbd\xef\xbf\xbd\"]");
}

TEST(BridgeScript, CarriesLabelAndTokenAsStringLiterals) {
  const std::string script = bridge_script("customer-display", "0123abcd");
  EXPECT_NE(script.find(R"(const label = "customer-display";)"), std::string::npos);
  EXPECT_NE(script.find(R"(const token = "0123abcd";)"), std::string::npos);
  EXPECT_NE(script.find("window.webkit.messageHandlers.mirelund"), std::string::npos);
  EXPECT_EQ(script.find("__LABEL__"), std::string::npos);
  EXPECT_EQ(script.find("__TOKEN__"), std::string::npos);
}

TEST(BridgeToken, SixtyFourHexDigitsFreshEachTime) {
  const std::string a = new_bridge_token();
  // 32 random bytes at two digits each.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, new_bridge_token());
}

TEST(EventDelivery, EventAndPayloadCannotBreakOutOfTheCall) {
  EXPECT_EQ(event_delivery_script("customer-display-event", {{"type", "IDLE"}}),
            R"(window.__MIRELUND_SHELL_EVENT__ && window.__MIRELUND_SHELL_EVENT__("customer-display-event", {"type":"IDLE"});)");
  // The payload tries to close the string and the call. Its quote must arrive escaped, and U+2028,
  // a line separator, as an ASCII escape.
  const std::string script = event_delivery_script("e", nlohmann::json("\");alert(1);//\u2028"));
  EXPECT_NE(script.find(R"("\");alert(1);//\u2028")"), std::string::npos);
}

}  // namespace
}  // namespace app_shell
