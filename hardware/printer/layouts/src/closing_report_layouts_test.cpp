/*
 * Pins the exact text that build_daily_report and build_monthly_report produce, blanks and printer
 * commands included. Builder functions supply a minimal day or month, a test sets the fields it
 * cares about, and as_text turns the built bytes into something comparable with the expected
 * string. Two tests for each report compare the whole document, one for each of its two forms,
 * while the remaining daily tests search for a fragment. A bare report gives the summary form;
 * setting both gross_sales and net_sales gives the breakdown form.
 */
#include <gtest/gtest.h>

#include "hardware/printer/layouts/layouts.h"
#include "layout_test_support.h"

namespace hardware::printer {
namespace {

using namespace test;

// Sets just the two values the header rows print. net_sales stays absent, so a test that adds
// nothing else gets the summary form, and an unset cashier leaves out the 직원 row altogether.
DailyReportData bare_day() {
  DailyReportData r;
  r.business_date = "2025-03-14";
  r.closed_at = "2025-03-14 22:10";
  return r;
}

// Fills nearly all blocks of the breakdown form with figures that agree: the two terminals' 30 +
// 12 orders make total_orders 42, and their 515,000 equals cash, card and easy sales together.
// Changing one figure usually means changing several expected rows.
DailyReportData breakdown_day() {
  DailyReportData r = bare_day();
  r.store_branch = "강남점";
  r.cashier = "박지민";
  r.opening_cash = 100000;
  r.total_sales = 999;  // the summary form's figure: not printed here
  r.total_orders = 42;
  r.cash_sales = 150000;
  r.card_sales = 320000;
  r.easy_sales = 45000;
  r.prepaid_sales = 10000;
  // Expected among the payment methods as 기프티콘, so it belongs to the 547,000 total there and not
  // to the discount rows.
  r.gifticon_discount = 5000;
  r.refund_amount = 12000;
  r.refund_count = 2;
  r.cash_refund = 4500;
  r.card_refund = 7500;
  r.discount_total = 777;  // the summary form's figure: not printed here
  r.stamp_discount = 2000;
  // Opening cash 100,000 plus cash sales 150,000 less the cash refund 4,500. The counted 246,000
  // is 500 more, which is the cash_diff set below.
  r.expected_close_cash = 245500;
  r.actual_close_cash = 246000;
  // The map iterates in ascending order, but the rows are expected from the largest value down.
  // The 100 entry has a count of zero and gets no row; the 20000 entry gets none either, and the
  // four printed rows alone add up to 246,000.
  r.cash_counts = std::map<std::uint32_t, std::uint32_t>{{50000, 3}, {10000, 9}, {1000, 5}, {500, 2}, {20000, 1},
                                                         {100, 0}};
  r.cash_diff = 500;
  r.terminals = {{"POS", 30, 400000}, {"키오스크", 12, 115000}};
  r.gross_sales = 540000;
  r.net_sales = 530000;
  r.cancel_count = 2;
  r.prepaid_topup_card = 30000;
  // A negative amount keeps its sign and lowers the payment total: 150,000 + 320,000 + 45,000 +
  // 5,000 + 10,000 - 3,000 + 20,000 = 547,000.
  r.prepaid_charge_sales_card = -3000;
  r.prepaid_use_excluded = 10000;
  r.card_vendor_expected = 362000;
  r.online_card_sales = 12000;
  r.manual_transfer_sales = 20000;
  return r;
}

// Follows the order of Document::title: size and emphasis are reset after the text but the
// alignment is not, so the store name below is still centred until LEFT.
const std::string kDailyTitle = INIT + CENTRE + BOLD + SIZE_TALL + L("[ 일일 마감 정산표 ]") + SIZE_NORMAL + BOLD_OFF;
// The four empty lines feed the paper past the closing mark; the monthly report ends with three.
const std::string kEndOfDay = SEPARATOR + CENTRE + EMPTY + L("** END OF DAY **") + EMPTIES(4);

// The discount is derived from 540,000 - 530,000 = 10,000 and split into 2,000 for stamps and the
// remaining 8,000. The dash in the reference heading is expected as &#8212;, the form a character
// takes when EUC-KR lacks it.
TEST(DailyReportLayout, BreakdownFormPrintsEveryBlock) {
  const std::string expected =
      kDailyTitle + BOLD + L("Mirelund Coffee(강남점)") + BOLD_OFF + LEFT + EMPTY +
      L("영업일                          2025-03-14") +
      L("마감시각                  2025-03-14 22:10") +
      L("직원                                박지민") +
      L("주문 건수                             42건") +
      SEPARATOR + BOLD + L("■ 매출") + BOLD_OFF +
      L("총매출                           540,000원") +
      L("(-) 실할인                       -10,000원") +
      L(" └ 스탬프                        -2,000원") +
      L(" └ 일반 할인                     -8,000원") +
      BOLD + L("순매출                           530,000원") + BOLD_OFF +
      SEPARATOR + BOLD + L("■ 결제수단") + BOLD_OFF +
      L("현금                             150,000원") +
      L("카드                             320,000원") +
      L("간편결제                          45,000원") +
      L("기프티콘                           5,000원") +
      L("선불 사용                         10,000원") +
      L("선결제 충전(카드)                 -3,000원") +
      L("계좌이체(수기)                    20,000원") +
      L("── 합계                        547,000원") +
      SEPARATOR + BOLD + L("■ 환불·취소") + BOLD_OFF +
      L("현금 환불                         -4,500원") +
      L("카드 취소                         -7,500원") +
      L("── 환불 합계             -12,000원 (2건)") +
      L("단순취소                         0원 (2건)") +
      SEPARATOR + BOLD + L("■ 채널별 매출") + BOLD_OFF +
      L("POS                       400,000원 (30건)") +
      L("키오스크                  115,000원 (12건)") +
      SEPARATOR + BOLD + L("■ 현금 시재") + BOLD_OFF +
      L("시작 시재금                      100,000원") +
      L("예상 시재금                      245,500원") +
      SEPARATOR + L(" 현금 시재 내역") +
      L(" 오만원       3장   150,000원") +
      L(" 만원         9장    90,000원") +
      L(" 천원         5장     5,000원") +
      L(" 오백원       2장     1,000원") +
      SEPARATOR + L(" 합계                            246,000원") +
      L("실 시재금                        246,000원") +
      L("과부족                              +500원") +
      SEPARATOR + BOLD + L("■ 참고 &#8212; 매출 아님") + BOLD_OFF +
      L("선결제 사용                       10,000원") +
      L("선불충전(카드)                    30,000원") +
      SEPARATOR + BOLD + L("■ 카드사 대조") + BOLD_OFF +
      L("카드사 승인 예상                 362,000원") +
      L(" = 카드+간편(매장단말)+선불충전(카드)") +
      L(" ※ 앱 결제 12,000원 은 별도 PG 정산") +
      kEndOfDay;
  EXPECT_EQ(as_text(build_daily_report(breakdown_day())), expected);
}

// Compares the whole form, so a block that belongs to the breakdown form alone would fail the test
// if it appeared here.
TEST(DailyReportLayout, SummaryFormWhenNetSalesIsAbsent) {
  DailyReportData r = bare_day();
  // Present but empty, which differs from absent: store_line puts in the default name only when
  // there is no value, so an empty emphasised line is expected.
  r.store_name = "";
  r.opening_cash = 50000;
  r.total_sales = 1234567;
  r.total_orders = 12;
  r.prepaid_sales = 7000;
  r.gifticon_discount = 3000;
  r.discount_total = 8000;
  // More than the discount left after gift vouchers, 8,000 - 3,000 = 5,000. The stamp row is
  // capped at that 5,000, and with nothing remaining there is no general discount row.
  r.stamp_discount = 9000;
  r.expected_close_cash = 50000;
  r.actual_close_cash = 0;
  // A count of zero leaves no row to print, so the whole cash count block, with its heading and
  // total, is left out.
  r.cash_counts = std::map<std::uint32_t, std::uint32_t>{{10000, 0}};
  // The lowest 32-bit value has no positive counterpart in 32 bits, so formatting that negates it
  // in that width would overflow.
  r.cash_diff = INT32_MIN;
  r.gross_sales = 10000;                  // without net_sales: still the summary form
  r.card_vendor_expected = 1000;          // the summary form has no card-company block
  r.prepaid_topup_cash = 5000;            // nor a reference block
  r.cancel_amount = 3000;                 // nor cancellations
  const std::string expected =
      kDailyTitle + BOLD + EMPTY + BOLD_OFF + LEFT + EMPTY +
      L("영업일                          2025-03-14") +
      L("마감시각                  2025-03-14 22:10") +
      SEPARATOR + BOLD + L("■ 정산 요약") + BOLD_OFF +
      L("시작 시재금                       50,000원") +
      L("순매출                         1,234,567원") +
      L("주문 건수                             12건") +
      SEPARATOR +
      L("현금 매출                              0원") +
      L("카드 매출                              0원") +
      L("간편 매출                              0원") +
      L("선불 매출                          7,000원") +
      L("기프티콘                           3,000원") +
      L("할인 합계                         -5,000원") +
      L(" └ 스탬프                        -5,000원") +
      L("환불액                          -0원 (0건)") +
      SEPARATOR + L("예상 시재금                       50,000원") +
      L("실 시재금                              0원") +
      L("과부족                    -2,147,483,648원") +
      kEndOfDay;
  EXPECT_EQ(as_text(build_daily_report(r)), expected);
}

// The discount here is the total less gift vouchers and group payments. Unlike the breakdown form,
// a single part still gets its own row: 5,000 with no stamps prints a general row of 5,000. In the
// last case 5,000 - 3,000 - 2,000 leaves 0, and the stamp value of 1,000 prints nothing.
TEST(DailyReportLayout, SummaryDiscountSplit) {
  const struct {
    std::uint32_t total, gifticon, group, stamp;
    std::string rows;
  } cases[] = {
      {8000, 3000, 0, 0, L("할인 합계                         -5,000원") + L(" └ 일반 할인                     -5,000원")},
      {8000, 3000, 0, 2000,
       L("할인 합계                         -5,000원") + L(" └ 스탬프                        -2,000원") +
           L(" └ 일반 할인                     -3,000원")},
      {8000, 3000, 0, 5000, L("할인 합계                         -5,000원") + L(" └ 스탬프                        -5,000원")},
      {5000, 3000, 2000, 1000, ""},
  };
  for (const auto& c : cases) {
    DailyReportData r = bare_day();
    r.discount_total = c.total;
    r.gifticon_discount = c.gifticon;
    r.group_b2b_sales = c.group;
    r.stamp_discount = c.stamp;
    const std::string text = as_text(build_daily_report(r));
    // The row directly above the discounts, which is the group payment when there is one. Joining
    // it to the refund row below proves that no extra row stands between them, which matters most
    // for the case that expects none.
    const std::string before = c.group != 0 ? L("단체결제                           2,000원") : L("기프티콘                           3,000원");
    EXPECT_NE(text.find(before + c.rows + L("환불액                          -0원 (0건)")), std::string::npos) << c.stamp;
  }
}

// With 5,000 off, stamps of 2,000 split it into 2,000 and 3,000. Stamps of 0, 5,000 or 9,000 leave
// one part at zero or below, so the total stands alone. A given real_discount of 3,000 takes
// precedence over the difference of gross and net.
TEST(DailyReportLayout, BreakdownDiscountSplitOnlyWhenBothPartsAreAboveZero) {
  const struct {
    std::uint32_t stamp;
    std::optional<std::uint32_t> real_discount;
    std::string rows;
  } cases[] = {
      {0, std::nullopt, L("(-) 실할인                        -5,000원")},
      {2000, std::nullopt,
       L("(-) 실할인                        -5,000원") + L(" └ 스탬프                        -2,000원") +
           L(" └ 일반 할인                     -3,000원")},
      {5000, std::nullopt, L("(-) 실할인                        -5,000원")},
      {9000, std::nullopt, L("(-) 실할인                        -5,000원")},
      {0, 3000, L("(-) 실할인                        -3,000원")},
  };
  for (const auto& c : cases) {
    DailyReportData r = bare_day();
    r.gross_sales = 50000;
    r.net_sales = 45000;
    r.real_discount = c.real_discount;
    r.stamp_discount = c.stamp;
    // Ending the search at the net sales row makes an unexpected split row fail the match.
    EXPECT_NE(as_text(build_daily_report(r)).find(c.rows + BOLD + "순매출"), std::string::npos) << c.stamp;
  }
  // Net above gross would make the difference -2,000; the discount is expected to stop at zero.
  DailyReportData below = bare_day();
  below.gross_sales = 10000;
  below.net_sales = 12000;
  EXPECT_NE(as_text(build_daily_report(below)).find(L("(-) 실할인                            -0원")), std::string::npos);
}

TEST(DailyReportLayout, RefundDetailsNeedARefundTotalAndSumsKeepTheirSign) {
  DailyReportData r = bare_day();
  // Zero is still a present value, so these two lines select the breakdown form.
  r.gross_sales = 0;
  r.net_sales = 0;
  r.cash_refund = 1000;  // no refund total: no detail rows
  r.cash_sales = 1000;
  // Outweighs the 1,000 in cash, so the payment total itself is negative: 1,000 - 4,000 = -3,000.
  r.prepaid_charge_sales_cash = -4000;
  const std::string text = as_text(build_daily_report(r));
  EXPECT_NE(text.find(L("선결제 충전(현금)                 -4,000원") + L("── 합계                         -3,000원") +
                      SEPARATOR + BOLD + L("■ 환불·취소") + BOLD_OFF + L("── 환불 합계                  -0원 (0건)") +
                      SEPARATOR + BOLD + L("■ 현금 시재")),
            std::string::npos);
}

// A cash count subtotal is printed exactly, also beyond 4,294,967,295.
TEST(DailyReportLayout, CashCountRowsAreExact) {
  DailyReportData r = bare_day();
  r.actual_close_cash = 30000;
  // 50,000 × 100,000 is 5,000,000,000, which would wrap to 705,032,704 in 32 bits.
  r.cash_counts = std::map<std::uint32_t, std::uint32_t>{{10000, 3}, {50000, 100000}};
  const std::string text = as_text(build_daily_report(r));
  // Count and amount are both wider than their columns, so they meet without a blank and nothing
  // is cut off. The total row shows actual_close_cash, 30,000, and not the sum of the rows.
  EXPECT_NE(text.find(SEPARATOR + L(" 현금 시재 내역") + L(" 오만원    100000장5,000,000,000원") +
                      L(" 만원         3장    30,000원") + SEPARATOR + L(" 합계                             30,000원") +
                      L("실 시재금                         30,000원") + kEndOfDay),
            std::string::npos);
}

// Leaves the store name unset, so the header shows the default one, and leaves days empty, which
// brings up the no-sales notice.
MonthlyReportData bare_month() {
  MonthlyReportData r;
  r.month = "2025-03";
  r.printed_at = "2025-04-01 09:00";
  return r;
}

const std::string kMonthlyHeader = INIT + CENTRE + BOLD + SIZE_TALL + L("[ 월 마감 정산표 ]") + SIZE_NORMAL + BOLD_OFF +
                                   BOLD + L("Mirelund Coffee") + BOLD_OFF + LEFT + EMPTY +
                                   L("대상월                             2025-03") +
                                   L("출력시각                  2025-04-01 09:00");
const std::string kEndOfMonth = SEPARATOR + CENTRE + EMPTY + L("** END OF MONTH **") + EMPTIES(3);

TEST(MonthlyReportLayout, SummaryFormWithoutDays) {
  MonthlyReportData r = bare_month();
  // An empty cashier still prints its label with a blank value, whereas an unset one has no row.
  r.cashier = "";
  r.total_sales = 3000000;
  r.total_orders = 480;
  r.gifticon_sales = 15000;
  r.group_b2b_sales = 40000;
  r.card_vendor_expected = 5;  // the summary form has no card-company block
  const std::string expected =
      kMonthlyHeader + L("직원                                      ") +
      SEPARATOR + BOLD + L("■ 월 정산 요약") + BOLD_OFF +
      L("순매출                         3,000,000원") +
      L("주문 건수                            480건") +
      SEPARATOR +
      L("현금 매출                              0원") +
      L("카드 매출                              0원") +
      L("간편 매출                              0원") +
      L("기프티콘                          15,000원") +
      L("단체결제                          40,000원") +
      L("환불액                          -0원 (0건)") +
      L("취소액                           0원 (0건)") +
      EMPTY + SEPARATOR + CENTRE + L("해당 월 판매 내역이 없습니다.") + LEFT +
      kEndOfMonth;
  EXPECT_EQ(as_text(build_monthly_report(r)), expected);
}

// Cash and easy payment rows appear even at zero, while other unused methods are left out. The
// total is 100,000 + 5,000 = 105,000.
TEST(MonthlyReportLayout, BreakdownFormWithDays) {
  MonthlyReportData r = bare_month();
  r.total_orders = 19;
  r.card_sales = 100000;
  r.gifticon_sales = 5000;
  r.refund_amount = 3000;
  r.refund_count = 1;
  r.easy_refund = 3000;
  r.cancel_amount = 4500;
  r.cancel_count = 1;
  r.gross_sales = 1000000;
  r.net_sales = 950000;
  // A negative top-up is enough to bring up the reference block.
  r.prepaid_topup_cash = -2000;
  r.card_vendor_expected = 100000;
  // Only the first date is shortened, to 03/07; the other three spellings print unchanged. A day
  // without sales keeps its row, and the days' 20 orders are not reconciled with total_orders, 19.
  r.days = {{"2025-03-07", 60000, 15}, {"2025-3-7", 40000, 4}, {"2025년03월07일", 1000, 1}, {"03월07일 금요일", 0, 0}};
  const std::string expected =
      kMonthlyHeader +
      L("주문 건수                             19건") +
      SEPARATOR + BOLD + L("■ 매출") + BOLD_OFF +
      L("총매출                         1,000,000원") +
      L("(-) 실할인                       -50,000원") +
      BOLD + L("순매출                           950,000원") + BOLD_OFF +
      SEPARATOR + BOLD + L("■ 결제수단") + BOLD_OFF +
      L("현금                                   0원") +
      L("카드                             100,000원") +
      L("간편결제                               0원") +
      L("기프티콘                           5,000원") +
      L("── 합계                        105,000원") +
      SEPARATOR + BOLD + L("■ 환불·취소") + BOLD_OFF +
      L("간편 취소                         -3,000원") +
      L("── 환불 합계              -3,000원 (1건)") +
      L("단순취소                     4,500원 (1건)") +
      SEPARATOR + BOLD + L("■ 참고 &#8212; 매출 아님") + BOLD_OFF +
      L("선불충전(현금)                    -2,000원") +
      SEPARATOR + BOLD + L("■ 카드사 대조") + BOLD_OFF +
      L("카드사 승인 예상                 100,000원") +
      L(" = 카드+간편(매장단말)+선불충전(카드)") +
      EMPTY + SEPARATOR + BOLD + L("■ 일자별 매출") + BOLD_OFF + SEPARATOR +
      L("03/07 (15건)                      60,000원") +
      L("2025-3-7 (4건)                    40,000원") +
      L("2025년03월07일 (1건)               1,000원") +
      L("03월07일 금요일 (0건)                  0원") +
      kEndOfMonth;
  EXPECT_EQ(as_text(build_monthly_report(r)), expected);
}

}  // namespace
}  // namespace hardware::printer
