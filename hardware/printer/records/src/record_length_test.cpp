// A print record is never refused for its length: a long text or a long
// list is read whole, and the layout decides how it reaches the paper.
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
using testing::read;

// Starts with an empty list and zero amounts, so that whatever a check makes long comes from the
// values it puts in with with(). The record makers below follow the same plan.
Json receipt() {
  return Json::parse(R"({"order_number":"A-1","items":[],"subtotal":0,"discount":0,"total":0,"payment_method":"카드"})");
}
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

// The parentheses pick the vector constructor that makes count copies of one element, and Json
// turns the vector into an array: list_of(40, day) is an array of 40 equal objects.
Json list_of(std::size_t count, const Json& element) { return Json(std::vector<Json>(count, element)); }
// The count is in characters, not bytes. This character takes three bytes in UTF-8, so hangul(300)
// is 900 bytes and hangul(2000) is 6000, which would also exceed a limit counted in bytes.
std::string hangul(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "가";
  return text;
}
// Takes the record by value and returns the changed copy, so calls can be nested and the innermost
// change is made first. A key that exists is replaced ("items"); one that is missing is added
// ("customer_request" on a kitchen ticket).
Json with(Json record, const std::string& key, Json value) {
  record[key] = std::move(value);
  return record;
}

TEST(RecordLength, NoPrintRecordIsRefusedForItsLength) {
  const Json long_item = {{"name", hangul(300)}, {"qty", 1}, {"price", 4500}, {"options", hangul(500)}};
  const Json long_kitchen_item = {{"name", hangul(300)}, {"qty", 1}, {"options", hangul(500)}};
  Json cash_counts = Json::object();
  // The keys are the texts "1" to "80", all different, so the object must still hold 80 entries
  // after it is read.
  for (int i = 1; i <= 80; ++i) cash_counts[std::to_string(i)] = 1;

  const auto ticket = read<KitchenTicketData>(
      with(with(with(kitchen_ticket(), "customer_request", hangul(2000)), "items", list_of(150, long_kitchen_item)),
           "order_number", hangul(100))
          .dump());
  EXPECT_EQ(ticket.items.size(), 150u);
  EXPECT_EQ(ticket.customer_request, hangul(2000));
  // Index 149 is the last of the 150 items; checking it shows that the texts at the end of a long
  // list arrive whole too.
  EXPECT_EQ(ticket.items[149].name, hangul(300));
  EXPECT_EQ(ticket.items[149].options, hangul(500));
  EXPECT_EQ(ticket.order_number, hangul(100));

  const auto sale = read<ReceiptData>(
      with(with(with(with(receipt(), "items", list_of(150, long_item)), "payment_details", list_of(80, hangul(300))),
                "store_address", hangul(300)),
           "card_slip", {{"message", hangul(300)}})
          .dump());
  EXPECT_EQ(sale.items.size(), 150u);
  EXPECT_EQ(sale.items[0].options, hangul(500));
  EXPECT_EQ(sale.payment_details->size(), 80u);
  EXPECT_EQ(sale.store_address, hangul(300));

  // Forty days are more than any month has, and the date is a long text: neither the number of
  // days nor the form of the date may make the report fail.
  EXPECT_EQ(read<MonthlyReportData>(
                with(monthly_report(), "days", list_of(40, {{"date", hangul(300)}, {"total_sales", 0}, {"order_count", 0}}))
                    .dump())
                .days.size(),
            40u);
  EXPECT_EQ(read<DailyReportData>(with(daily_report(), "cash_counts", cash_counts).dump()).cash_counts->size(), 80u);
  EXPECT_EQ(read<PrepaidHistoryReportData>(
                with(prepaid_history(), "rows",
                     list_of(500, {{"datetime", "t"}, {"type_label", hangul(300)}, {"amount", 1}, {"balance_after", 1}}))
                    .dump())
                .rows.size(),
            500u);
  // The identifier is 300 ASCII digits, so here characters and bytes are the same number.
  EXPECT_EQ(read<CashReceiptSlipData>(
                Json{{"kind", "issue"}, {"amount", 1}, {"purpose", "00"}, {"identifier", std::string(300, '1')}}.dump())
                .identifier,
            std::string(300, '1'));
}

}  // namespace
}  // namespace hardware::printer
