// Print records are refused while they are read when they are larger than a
// receipt, a ticket or a report can really be.
#include "hardware/printer/records/print_bounds.h"

#include <gtest/gtest.h>

#include <functional>

#include "hardware/printer/records/cash_receipt_slip.h"
#include "hardware/printer/records/closing_reports.h"
#include "hardware/printer/records/kitchen_ticket.h"
#include "hardware/printer/records/prepaid_history.h"
#include "hardware/printer/records/receipt.h"
#include "read_outcome.h"

namespace hardware::printer {
namespace {

using commands::Json;
using testing::read_outcome;

// The base records below are as small as the reader accepts. A case then changes a single key, so
// that a refusal can come only from that change.
Json receipt() {
  return Json::parse(R"({"order_number":"A-1","items":[],"subtotal":0,"discount":0,"total":0,"payment_method":"카드"})");
}
// Valid by itself, so a long list of these can be refused only for its length.
Json receipt_item() { return Json::parse(R"({"name":"라떼","qty":1,"price":4500})"); }
Json kitchen_ticket() { return Json::parse(R"({"order_number":"A-1","items":[]})"); }
Json monthly_report() {
  return Json::parse(R"({"month":"2024-03","printed_at":"2024-04-01 10:00","total_sales":0,"total_orders":0,)"
                     R"("cash_sales":0,"card_sales":0,"easy_sales":0,"refund_amount":0,"refund_count":0,"days":[]})");
}
Json daily_report() {
  return Json::parse(R"({"business_date":"2024-03-05","closed_at":"22:00","opening_cash":0,"total_sales":0,)"
                     R"("total_orders":0,"cash_sales":0,"card_sales":0,"easy_sales":0,"refund_amount":0,)"
                     R"("refund_count":0,"expected_close_cash":0,"terminals":[]})");
}
Json prepaid_history() {
  return Json::parse(R"({"start_date":"2024-03-01","end_date":"2024-03-31","printed_at":"t","summary":{}})");
}

// `count` copies of `element`.
Json list_of(std::size_t count, const Json& element) { return Json(std::vector<Json>(count, element)); }
// `count` Hangul syllables: three bytes, one character each.
std::string hangul(std::size_t count) {
  std::string text;
  // Makes the byte size three times the character count, which tells the two ways of measuring
  // apart.
  for (std::size_t i = 0; i < count; ++i) text += "가";
  return text;
}

template <class T>
std::string outcome(const Json& value) {
  // Written out as text and read again, so that the bounds are tested on the path from JSON text
  // to record.
  return read_outcome<T>(value.dump());
}

// The bounds are tested from both sides where a case expects ok: 100 items pass, and 64 characters
// pass where 65 do not. Most refusals are one past the bound, such as 32 days for 31 or 51
// denominations for 50. The 200000 lines and the million characters show that far larger input
// gives the same kind of message.
TEST(PrintBounds, RecordsLargerThanPaperCanHoldAreRefusedWhileTheyAreRead) {
  struct Case {
    std::string name;
    // Deferred, so the large records are built one at a time when the loop below calls the case,
    // not all together with the table. The captures are by reference and rely on `with` and
    // `long_name_item` living until that loop ends.
    std::function<std::string()> read;
    std::string expected;
  };
  // Takes the record by value and returns the changed copy. Assigning to a key replaces its value
  // if the base record has it, as with `items`, and adds it otherwise, as with `store_address`.
  auto with = [](Json record, const std::string& key, Json value) {
    record[key] = std::move(value);
    return record;
  };
  Json long_name_item = receipt_item();
  // One more than the 100 characters allowed for `name`. The message must give the key of the text
  // itself and not that of the list around it.
  long_name_item["name"] = std::string(101, 'x');
  // For a text inside a list of plain texts the list's own key is named, as with
  // `payment_details`. A bounded text read by itself has no key, so its message ends after the
  // word characters.
  const Case cases[] = {
      {"100 items", [&] { return outcome<ReceiptData>(with(receipt(), "items", list_of(100, receipt_item()))); }, "ok"},
      {"200000 receipt lines",
       [&] { return outcome<ReceiptData>(with(receipt(), "items", list_of(200000, receipt_item()))); },
       "invalid length 200000, expected at most 100 elements in `items`"},
      {"an item name of 101 characters",
       [&] { return outcome<ReceiptData>(with(receipt(), "items", list_of(1, long_name_item))); },
       "invalid length 101, expected at most 100 characters in `name`"},
      // Characters, not bytes: 64 Hangul syllables are 192 bytes.
      {"an order number of 64 characters",
       [&] { return outcome<ReceiptData>(with(receipt(), "order_number", hangul(64))); }, "ok"},
      {"an order number of 65 characters",
       [&] { return outcome<ReceiptData>(with(receipt(), "order_number", hangul(65))); },
       "invalid length 65, expected at most 64 characters in `order_number`"},
      {"a line of payment details",
       [&] { return outcome<ReceiptData>(with(receipt(), "payment_details", Json::array({"a", std::string(201, 'b')}))); },
       "invalid length 201, expected at most 200 characters in `payment_details`"},
      {"a store address",
       [&] { return outcome<ReceiptData>(with(receipt(), "store_address", std::string(201, 'a'))); },
       "invalid length 201, expected at most 200 characters in `store_address`"},
      {"a card slip message",
       [&] { return outcome<ReceiptData>(with(receipt(), "card_slip", {{"message", std::string(201, 'm')}})); },
       "invalid length 201, expected at most 200 characters in `message`"},
      {"a kitchen order number of a million characters",
       [&] { return outcome<KitchenTicketData>(with(kitchen_ticket(), "order_number", std::string(1000000, '7'))); },
       "invalid length 1000000, expected at most 64 characters in `order_number`"},
      {"kitchen options of 301 characters",
       [&] {
         // The item is complete apart from the overlong options, so neither a missing key nor a
         // wrong type can be reported in place of the length.
         return outcome<KitchenTicketData>(
             with(kitchen_ticket(), "items", Json::array({{{"name", "라떼"}, {"qty", 1}, {"options", std::string(301, 'o')}}})));
       },
       "invalid length 301, expected at most 300 characters in `options`"},
      {"32 days in a month",
       [&] {
         // The same date 32 times over: the bound is on the number of lines, whatever dates they
         // carry.
         return outcome<MonthlyReportData>(
             with(monthly_report(), "days", list_of(32, {{"date", "2024-03-01"}, {"total_sales", 0}, {"order_count", 0}})));
       },
       "invalid length 32, expected at most 31 elements in `days`"},
      {"51 cash denominations",
       [&] {
         Json counts = Json::object();
         // The keys must differ, since equal keys would collapse into one entry and leave the map
         // below the bound. They are also valid numbers, so the key grammar does not refuse them
         // first.
         for (int i = 1; i <= 51; ++i) counts[std::to_string(i)] = 1;
         return outcome<DailyReportData>(with(daily_report(), "cash_counts", counts));
       },
       "invalid length 51, expected at most 50 elements in `cash_counts`"},
      {"201 prepaid rows",
       [&] {
         // The rows carry just the four required keys, and their number is one past the bound of
         // 200.
         return outcome<PrepaidHistoryReportData>(with(
             prepaid_history(), "rows", list_of(201, {{"datetime", "t"}, {"type_label", "충전"}, {"amount", 1}, {"balance_after", 1}})));
       },
       "invalid length 201, expected at most 200 elements in `rows`"},
      {"a cash receipt identifier",
       [&] {
         // The nested braces of key and value pairs build a JSON object, not an array.
         return outcome<CashReceiptSlipData>(
             Json{{"kind", "issue"}, {"amount", 1}, {"purpose", "00"}, {"identifier", std::string(201, '1')}});
       },
       "invalid length 201, expected at most 200 characters in `identifier`"},
      {"a bounded text argument", [&] { return outcome<BoundedText<kOrderNumberBound>>(Json(std::string(65, 'x'))); },
       "invalid length 65, expected at most 64 characters"},
  };
  // The case name is printed on failure in place of the input, which can be a million characters
  // long.
  for (const auto& c : cases) EXPECT_EQ(c.read(), c.expected) << c.name;
}

}  // namespace
}  // namespace hardware::printer
