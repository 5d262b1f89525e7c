/*
 * Covers the daily and monthly closing reports twice over: how they are read from JSON, and which
 * figures are derived from them. The reading tests compare exact outcome texts for arrays cut to
 * each length and for objects with one thing changed. The figure tests fill structs directly or
 * read them first, then check discounts, payment totals and cash count rows at the limits of their
 * integer types.
 */
#include "hardware/printer/records/closing_reports.h"

#include <gtest/gtest.h>

#include "read_outcome.h"

namespace hardware::printer {
namespace {

using testing::first_elements;
using testing::read;
using testing::read_outcome;

// Left without its closing brace so that daily_with can append more keys, each starting with a
// comma, and then close the object. A key that already stands here may be appended again; the
// tests expect the later value to count.
constexpr const char* kDailyRequired =
    R"({"business_date":"2024-03-05","closed_at":"22:00","opening_cash":100000,"total_sales":500000,)"
    R"("total_orders":40,"cash_sales":100000,"card_sales":300000,"easy_sales":100000,"refund_amount":0,)"
    R"("refund_count":0,"expected_close_cash":200000,"terminals":[])";

std::string daily_with(const std::string& more) { return std::string(kDailyRequired) + more + "}"; }

constexpr const char* kMonthlyRequired =
    R"({"month":"2024-03","printed_at":"2024-04-01 10:00","total_sales":500000,"total_orders":40,)"
    R"("cash_sales":100000,"card_sales":300000,"easy_sales":100000,"refund_amount":0,"refund_count":0,"days":[])";

std::string monthly_with(const std::string& more) { return std::string(kMonthlyRequired) + more + "}"; }

// The reported length of an array of n elements: the position of the first
// required field missing, a list of (up to n, reported) steps.
std::string length_outcome(std::size_t n, std::initializer_list<std::pair<std::size_t, std::size_t>> steps,
                           std::size_t accepted_from, std::size_t fields, const char* name) {
  // Tested first, since a length beyond the last field is also past `accepted_from` and would
  // otherwise pass as ok.
  if (n > fields) return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
  if (n >= accepted_from) return "ok";
  // Steps must be in ascending order, because the first one that reaches n decides. With the daily
  // steps, n = 12 passes over 10 and stops at 14, so length 14 is reported.
  for (const auto& [up_to, reported] : steps) {
    if (n <= up_to) {
      return "invalid length " + std::to_string(reported) + ", expected struct " + name + " with " +
             std::to_string(fields) + " elements";
    }
  }
  return "invalid length " + std::to_string(n) + ", expected struct " + name + " with " + std::to_string(fields) +
         " elements";
}

TEST(DailyReportRecord, ArrayFormReportsTheFirstRequiredFieldMissing) {
  const std::string full =
      R"([null,null,"2024-03-05","22:00",null,100000,500000,40,100000,300000,100000,0,0,0,0,0,0,0,0,0,0,0,0,)"
      R"(200000,null,null,null,[],null,null,null,0,0,0,0,0,0,0,null,0,0,0])";
  for (std::size_t n = 0; n <= 43; ++n) {
    // A step's second number is the index of a required field. Indices 5 to 10 are all required,
    // so there the array length itself is reported: 7 elements give 7. Between 11 and 14 elements
    // the fields at 11 to 13 may be absent, and 14 is reported. The last required field,
    // `terminals`, is at index 27, so 28 of the 42 elements are enough.
    const auto want =
        length_outcome(n, {{2, 2}, {3, 3}, {5, 5}, {10, n}, {14, 14}, {15, 15}, {23, 23}, {27, 27}}, 28, 42,
                       "DailyReportData");
    EXPECT_EQ(read_outcome<DailyReportData>(first_elements(full, n)), want) << n;
  }
}

// Absent and null are different things: null suits `cashier` or `cash_diff`, but `point_sales` may
// only be left out. `cash_diff` has the range of a signed 32-bit integer and the prepaid amounts
// that of a signed 64-bit one. Keys of `cash_counts` must be plain numbers, without blanks, suffix
// or leading zero, though 20000 is accepted here and dropped only by cash_count_rows. The column
// in a key's error counts within the key text: `-50000` has six characters and is reported at
// column 6.
TEST(DailyReportRecord, ObjectFormTypesAndMissingKeys) {
  struct Case {
    // Owns its text, because daily_with returns a temporary string that a plain pointer would
    // outlive.
    std::string json;
    const char* want;
  } cases[] = {
      {daily_with(""), "ok"},
      {daily_with(R"(,"cashier":null,"gross_sales":null,"cash_counts":null,"cash_diff":null)"), "ok"},
      {daily_with(R"(,"point_sales":null)"), "invalid type: null, expected u32"},
      {daily_with(R"(,"terminals":null)"), "invalid type: null, expected a sequence"},
      {R"({"business_date":"d"})", "missing field `closed_at`"},
      {R"({"terminals":[]})", "missing field `business_date`"},
      {R"({"business_date":"d","closed_at":"c","opening_cash":0,"total_sales":0,"total_orders":0,"cash_sales":0,)"
       R"("card_sales":0,"easy_sales":0,"refund_amount":0,"refund_count":0,"expected_close_cash":0})",
       "missing field `terminals`"},
      {daily_with(R"(,"refund_amount":-1)"), "invalid value: integer `-1`, expected u32"},
      {daily_with(R"(,"cash_sales":1000.0)"), "invalid type: floating point `1000.0`, expected u32"},
      {daily_with(R"(,"cash_diff":-2147483648)"), "ok"},
      {daily_with(R"(,"cash_diff":2147483648)"), "invalid value: integer `2147483648`, expected i32"},
      {daily_with(R"(,"cash_diff":-1.0)"), "invalid type: floating point `-1.0`, expected i32"},
      {daily_with(R"(,"prepaid_topup_card":-9223372036854775808)"), "ok"},
      {daily_with(R"(,"prepaid_charge_sales_cash":9223372036854775808)"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {daily_with(R"(,"prepaid_topup_cash":null)"), "invalid type: null, expected i64"},
      {daily_with(R"(,"cash_counts":[])"), "invalid type: sequence, expected a map"},
      {daily_with(R"(,"cash_counts":{"50000":2,"20000":1,"100":0})"), "ok"},
      {daily_with(R"(,"cash_counts":{"50000원":2})"), "invalid value: expected key to be a number in quotes"},
      {daily_with(R"(,"cash_counts":{" 50000":2})"), "invalid value: expected key to be a number in quotes"},
      {daily_with(R"(,"cash_counts":{"-50000":2})"), "invalid value: integer `-50000`, expected u32 at line 1 column 6"},
      {daily_with(R"(,"cash_counts":{"050000":2})"), "invalid number at line 1 column 2"},
      {daily_with(R"(,"cash_counts":{"50000":-2})"), "invalid value: integer `-2`, expected u32"},
      {daily_with(R"(,"terminals":[["POS",3,12000],{"label":"키오스크","order_count":1,"total_sales":0}])"), "ok"},
      {daily_with(R"(,"terminals":[["POS",3]])"), "invalid length 2, expected struct DailyReportTerminal with 3 elements"},
      {daily_with(R"(,"terminals":[["POS",3,1,0]])"), "invalid length 4, expected fewer elements in array"},
      {daily_with(R"(,"terminals":[{"label":"POS","total_sales":1}])"), "missing field `order_count`"},
      {daily_with(R"(,"terminals":["POS"])"), "invalid type: string \"POS\", expected struct DailyReportTerminal"},
      {R"(true)", "invalid type: boolean `true`, expected struct DailyReportData"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_outcome<DailyReportData>(c.json), c.want) << c.json;
}

TEST(DailyReportRecord, RequiredKeysAloneGiveNonesAndZeros) {
  // `terminals` is given a second time here, after the empty list among the required keys, and
  // this later list is the one read.
  const auto report = read<DailyReportData>(daily_with(R"(,"terminals":[["POS",3,12000]])"));
  EXPECT_EQ(report.business_date, "2024-03-05");
  EXPECT_EQ(report.store_name, std::nullopt);
  // Absent amounts that default to 0 are told apart from absent optional ones, which stay nullopt.
  // real_discount_of depends on that to know whether a discount was sent.
  EXPECT_EQ(report.prepaid_sales, 0u);
  EXPECT_EQ(report.prepaid_topup_card, 0);
  EXPECT_EQ(report.cash_counts, std::nullopt);
  EXPECT_EQ(report.gross_sales, std::nullopt);
  ASSERT_EQ(report.terminals.size(), 1u);
  // A terminal's array form puts the order count before the sales, the reverse of a monthly day
  // line.
  EXPECT_EQ(report.terminals[0].order_count, 3u);
  EXPECT_EQ(report.terminals[0].total_sales, 12000u);
}

TEST(MonthlyReportRecord, ArrayFormReportsTheFirstRequiredFieldMissing) {
  const std::string full =
      R"([null,null,"2024-03","2024-04-01 10:00",null,500000,40,100000,300000,100000,0,0,0,0,0,0,0,0,[],)"
      R"(null,null,null,0,0,0,0,0,0,0,0,0,null,0,0,0])";
  for (std::size_t n = 0; n <= 36; ++n) {
    // There is no opening cash in this record, so the run of required fields is 5 to 9. The last
    // required field, `days`, is at index 18, which makes 19 of the 35 elements enough.
    const auto want = length_outcome(n, {{2, 2}, {3, 3}, {5, 5}, {9, n}, {14, 14}, {15, 15}, {18, 18}}, 19, 35,
                                     "MonthlyReportData");
    EXPECT_EQ(read_outcome<MonthlyReportData>(first_elements(full, n)), want) << n;
  }
}

// Keys that belong only to the daily report are passed over whatever they hold: a text for
// `opening_cash`, a non-numeric key in `cash_counts` or a number for `terminals` does no harm. The
// record's own keys are still checked strictly.
TEST(MonthlyReportRecord, ObjectFormTypesAndMissingKeys) {
  struct Case {
    std::string json;
    const char* want;
  } cases[] = {
      {monthly_with(""), "ok"},
      {monthly_with(R"(,"opening_cash":"x","cash_counts":{"원":1},"terminals":7)"), "ok"},
      {monthly_with(R"(,"days":null)"), "invalid type: null, expected a sequence"},
      {monthly_with(R"(,"gifticon_sales":null)"), "invalid type: null, expected u32"},
      {R"({"printed_at":"p","days":[]})", "missing field `month`"},
      {R"({"month":"m","printed_at":"p","total_sales":0,"total_orders":0,"cash_sales":0,"card_sales":0,)"
       R"("easy_sales":0,"refund_amount":0,"refund_count":0})",
       "missing field `days`"},
      {monthly_with(R"(,"days":[["2024-03-15",1000]])"),
       "invalid length 2, expected struct MonthlyReportDailyLine with 3 elements"},
      {monthly_with(R"(,"days":[{"date":"2024-03-15","order_count":3}])"), "missing field `total_sales`"},
      {monthly_with(R"(,"days":[3])"), "invalid type: integer `3`, expected struct MonthlyReportDailyLine"},
      {monthly_with(R"(,"prepaid_charge_sales_card":-1.5)"), "invalid type: floating point `-1.5`, expected i64"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_outcome<MonthlyReportData>(c.json), c.want) << c.json;

  // The array form of a day is date, sales, order count. Swapping the last two fields of the
  // struct would still read without an error, and only the two values checked below would show it.
  const auto report = read<MonthlyReportData>(monthly_with(R"(,"days":[["2024-03-15",1000,3]])"));
  ASSERT_EQ(report.days.size(), 1u);
  EXPECT_EQ(report.days[0].total_sales, 1000u);
  EXPECT_EQ(report.days[0].order_count, 3u);
}

TEST(ClosingReportFigures, DiscountsStopAtZero) {
  DailyReportData daily;
  // Net above gross would be a negative discount, which must come out as 0 and not as a wrapped
  // unsigned number.
  daily.gross_sales = 10000;
  daily.net_sales = 12000;
  EXPECT_EQ(real_discount_of(daily), 0u);
  daily.gross_sales = 12000;
  daily.net_sales = 10000;
  EXPECT_EQ(real_discount_of(daily), 2000u);
  // Gross less net is still 2000 here, so 500 shows that the sent discount takes precedence.
  daily.real_discount = 500;
  EXPECT_EQ(real_discount_of(daily), 500u);
  MonthlyReportData monthly;
  monthly.gross_sales = 4000;
  monthly.net_sales = 1000;
  EXPECT_EQ(real_discount_of(monthly), 3000u);

  struct Case {
    // In the third case the gifticon part alone exceeds the total; in the fourth the group part
    // does. Both must stop at 0.
    std::uint32_t discount_total, gifticon, group, want;
  } cases[] = {{5000, 3000, 2000, 0}, {10000, 3000, 2000, 5000}, {1000, 3000, 0, 0}, {4000, 0, 5000, 0}};
  for (const auto& c : cases) {
    DailyReportData r;
    r.discount_total = c.discount_total;
    r.gifticon_discount = c.gifticon;
    r.group_b2b_sales = c.group;
    EXPECT_EQ(summary_discount_total(r), c.want) << c.discount_total << " " << c.gifticon << " " << c.group;
  }
}

TEST(ClosingReportFigures, PaymentTotalIsExactBeyondSixtyFourBits) {
  // The required keys give 500000 in cash, card and easy sales. The six amounts from 1000 to 6000
  // add 21000, and the two signed charges add -7000 and 8000, which makes 522000. The top-up and
  // online amounts of 99999 must stay out of the total.
  auto daily = read<DailyReportData>(daily_with(
      R"(,"prepaid_sales":1000,"gifticon_discount":2000,"point_sales":3000,"group_b2b_sales":4000,)"
      R"("manual_transfer_sales":5000,"manual_other_sales":6000,"prepaid_charge_sales_card":-7000,)"
      R"("prepaid_charge_sales_cash":8000,"prepaid_topup_card":99999,"online_card_sales":99999)"));
  EXPECT_FALSE(payment_total(daily).negative());
  EXPECT_EQ(payment_total(daily).magnitude_digits(), "522000");

  MonthlyReportData monthly;
  // 500 less 1500 is -1000: the sign is reported apart from the digits.
  monthly.gifticon_sales = 500;
  monthly.prepaid_charge_sales_card = -1500;
  EXPECT_TRUE(payment_total(monthly).negative());
  EXPECT_EQ(payment_total(monthly).magnitude_digits(), "1000");

  DailyReportData largest;
  // Pointers, so that the loop writes into the report's own fields.
  for (auto* amount : {&largest.cash_sales, &largest.card_sales, &largest.easy_sales, &largest.prepaid_sales,
                       &largest.gifticon_discount, &largest.point_sales, &largest.group_b2b_sales,
                       &largest.manual_transfer_sales, &largest.manual_other_sales}) {
    *amount = UINT32_MAX;
  }
  // Nine times 4294967295 is 38654705655, and twice INT64_MAX is 18446744073709551614. Their sum
  // no longer fits in 64 bits, signed or unsigned.
  largest.prepaid_charge_sales_card = INT64_MAX;
  largest.prepaid_charge_sales_cash = INT64_MAX;
  EXPECT_EQ(payment_total(largest).magnitude_digits(), "18446744112364257269");

  // Twice -2^63 is -2^64, whose magnitude is one more than the largest unsigned 64-bit value.
  DailyReportData smallest;
  smallest.prepaid_charge_sales_card = INT64_MIN;
  smallest.prepaid_charge_sales_cash = INT64_MIN;
  EXPECT_TRUE(payment_total(smallest).negative());
  EXPECT_EQ(payment_total(smallest).magnitude_digits(), "18446744073709551616");
}

TEST(ClosingReportFigures, CashCountRowsFollowTheDenominationsAndNeverWrap) {
  // Of the four counts only two give rows: 20000 is not a listed denomination and 100 was counted
  // zero times. The row for 10 has the largest 32-bit count and needs a 64-bit amount.
  auto report = read<DailyReportData>(daily_with(R"(,"cash_counts":{"50000":2,"20000":1,"100":0,"10":4294967295})"));
  EXPECT_EQ(cash_count_rows(report),
            (std::vector<CashCountRow>{{50000, 2, 100000}, {10, 4294967295u, 42949672950u}}));
  // An absent map gives no rows, just as a map without usable counts does.
  report.cash_counts.reset();
  EXPECT_TRUE(cash_count_rows(report).empty());
}

}  // namespace
}  // namespace hardware::printer
