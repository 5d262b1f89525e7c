/*
 * Checks the reading of kitchen tickets and their items from JSON, in object and array form. The
 * first test compares outcome texts for good and bad input; the second reads one ticket and shows
 * that its texts arrive unchanged, down to blanks and line ends.
 */
#include "hardware/printer/records/kitchen_ticket.h"

#include <gtest/gtest.h>

#include "read_outcome.h"

namespace hardware::printer {
namespace {

using testing::read;
using testing::read_outcome;

// The unknown key `orderType` is skipped whatever it holds; the key that is read is `order_type`.
// A quantity must be written as an integer, so even 2.0 is refused. In array form a ticket needs
// five of its nine elements, though the last three of those may be null, while an object needs
// only `order_number` and `items`. An item's array form needs all three elements, with null for
// absent options.
TEST(KitchenTicketRecord, ReadsWithTheRecordGrammar) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"({"order_number":"A-1","items":[]})", "ok"},
      {R"({"order_number":"A-1","items":[],"orderType":{"x":[1]},"pager_number":null})", "ok"},
      {R"({"order_number":"A-1"})", "missing field `items`"},
      {R"({"store_name":"s"})", "missing field `order_number`"},
      {R"({"order_number":"A-1","items":{}})", "invalid type: map, expected a sequence"},
      {R"({"order_number":"A-1","items":[null]})", "invalid type: null, expected struct KitchenItem"},
      {R"({"order_number":"A-1","items":[{"qty":2}]})", "missing field `name`"},
      // a wrong value is found before the missing `name`
      {R"({"order_number":"A-1","items":[{"qty":"2"}]})", "invalid type: string \"2\", expected u32"},
      {R"({"order_number":"A-1","items":[{"name":"라떼","qty":-1}]})", "invalid value: integer `-1`, expected u32"},
      {R"({"order_number":"A-1","items":[{"name":"라떼","qty":1.5}]})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"order_number":"A-1","items":[{"name":"라떼","qty":2.0}]})",
       "invalid type: floating point `2.0`, expected u32"},
      {R"({"order_number":"A-1","items":[{"name":"라떼","qty":2,"options":null}]})", "ok"},
      {R"({"order_number":"A-1","items":[["라떼",2]]})", "invalid length 2, expected struct KitchenItem with 3 elements"},
      {R"({"order_number":"A-1","items":[["라떼",2,null,1]]})", "invalid length 4, expected fewer elements in array"},
      {R"({"order_number":null,"items":[]})", "invalid type: null, expected a string"},
      {R"(["A-1",[],null,null,null])", "ok"},
      {R"(["A-1",[],null,null])", "invalid length 4, expected struct KitchenTicketData with 9 elements"},
      {R"(["A-1",[],null,null,null,null,null,null,null,null])", "invalid length 10, expected fewer elements in array"},
      {R"(7)", "invalid type: integer `7`, expected struct KitchenTicketData"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_outcome<KitchenTicketData>(c.json), c.want) << c.json;
}

TEST(KitchenTicketRecord, KeepsTextsAsSent) {
  // The escapes in this raw literal are JSON escapes, which the reader turns into real line ends;
  // those in the expectation below are C++ escapes for the same characters. One item is an object
  // and the other an array, since a list may mix both forms.
  const auto ticket = read<KitchenTicketData>(
      R"({"order_number":"","items":[{"name":"[ICE] 아메리카노","qty":2,"options":" 샷 추가\r\n\n연하게 "},)"
      R"(["라떼",0,null]],"order_type":"[포장]","ticket_title":"","pickup_eta":"15분 후 도착 예정"})");
  EXPECT_EQ(ticket.order_number, "");
  ASSERT_EQ(ticket.items.size(), 2u);
  EXPECT_EQ(ticket.items[0].name, "[ICE] 아메리카노");
  // Quantities are not judged while reading: the second item's 0 is accepted as well.
  EXPECT_EQ(ticket.items[0].qty, 2u);
  EXPECT_EQ(ticket.items[0].options, " 샷 추가\r\n\n연하게 ");
  EXPECT_EQ(ticket.items[1].options, std::nullopt);
  EXPECT_EQ(ticket.order_type, "[포장]");
  // A title sent empty stays present and empty, unlike the store name, which was not sent and is
  // nullopt.
  EXPECT_EQ(ticket.ticket_title, "");
  EXPECT_EQ(ticket.store_name, std::nullopt);
  EXPECT_EQ(ticket.customer_name, std::nullopt);
  EXPECT_EQ(ticket.pickup_eta, "15분 후 도착 예정");
}

}  // namespace
}  // namespace hardware::printer
