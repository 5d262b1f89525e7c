/*
 * Checks finished receipts from the outside: each test fills a ReceiptData, calls build_receipt
 * with a clock fixed in Korean time and compares the result, made readable by as_text, with
 * strings built from command constants and L(), which stands for one printed line. The first two
 * tests compare the whole document, so a change to the order, spacing or commands of a block shows
 * up there. The others search for the fragment that their case is about.
 */
#include <gtest/gtest.h>

#include "hardware/printer/layouts/layouts.h"
#include "layout_test_support.h"

namespace hardware::printer {
namespace {

using namespace test;

// The starting point for the tests; fields left unset keep their defaults, which gives a total of
// 0 and no items.
ReceiptData bare_receipt() {
  ReceiptData r;
  r.order_number = "A-1";
  r.payment_method = "현금";
  return r;
}

// 42 columns, made of cells of 22, 5, 6 and 9: the name is aligned left, the other headings right.
const std::string kFullHeader = L("상품명                 수량  할인     금액");

// A request with nothing but its required fields, built on a Sunday.
TEST(ReceiptLayout, BareRequestPrintsDefaultsAndTheClocksDate) {
  // Tax, totals and payment print even at zero, while discount, change, slips and WiFi leave no
  // trace. The payment line comes from payment_method and the total, because no payments list is
  // given. The EMPTY after the second separator closes the item table, which has no rows.
  const std::string expected =
      INIT + CENTRE + BOLD + SIZE_TALL + L("[ 정상영수증 ]") + SIZE_NORMAL + BOLD_OFF +
      BOLD + L("Mirelund Coffee") + BOLD_OFF + LEFT +
      L("테이블: []") + L("2025-03-16 (일)09:41") +
      SEPARATOR + kFullHeader + SEPARATOR + EMPTY +
      L("부가세 과세 물품가액                     0") +
      L("부 가 세                                 0") +
      L("부가세 면세 물품가액                     0") + EMPTY +
      BOLD + L("합     계                                0") + BOLD_OFF +
      L("받 을 금 액                              0") +
      L("받 은 금 액                              0") + EMPTY +
      L("결제수단별 결제내역") + L("01. 현금                                 0") + EMPTY +
      CENTRE + L("** ") + EMPTIES(4);
  EXPECT_EQ(as_text(build_receipt(bare_receipt(), korea_clock(2025, 3, 16, 9, 41, 7))), expected);
}

TEST(ReceiptLayout, FullSaleWithSlipsDetailsAndWifi) {
  ReceiptData r = bare_receipt();
  r.receipt_kind = "sale";
  r.store_name = "미렐룬드 커피";
  r.store_branch = "성수점";
  r.store_address = "서울 성동구 성수이로 1";
  r.store_phone = "02-123-4567";
  r.store_biz_number = "123-45-67890";
  r.store_owner = "김하늘";
  r.table_no = "7";
  // Differs from the clock's 12:00 below, so the expected 09:41 proves that the given text is
  // used. The footer still takes its 0314 from the clock.
  r.printed_at = "2025-03-14 09:41";
  r.pos_no = "01";
  r.bill_no = "0042";
  r.cashier = "박지민";
  // Expected amounts: 2 * 4,500 = 9,000, then 1,000, then 3 * 1,200 - 500 = 3,100, where
  // unit_price takes the place of price.
  r.items = {
      {.name = "아이스 아메리카노", .qty = 2, .price = 4500, .options = " 샷 추가 \n"},
      {.name = "생수", .qty = 1, .price = 1000, .tax_exempt = true},
      // Cut at 21 columns: the next syllable would end one column past 22.
      {.name = "ICE 바닐라라떼 라지사이즈", .qty = 3, .price = 1000, .unit_price = 1200, .discount = 500},
  };
  // Printed as given, not added up: the item amounts above come to 13,100.
  r.subtotal = 18100;
  r.discount = 1500;
  // The entry of 0 must not appear among the expected discount rows.
  r.discount_lines = std::vector<ReceiptDiscountLine>{{"쿠폰", 1000}, {"무료", 0}, {"스탬프", 500}};
  r.total = 16600;
  r.received_amount = 20000;
  r.payments = std::vector<ReceiptPaymentLine>{{"현금", 16600}};
  r.card_slip.emplace();
  r.card_slip->card_no = "9430-12**-****-5678";
  r.card_slip->approval_no = "30012345";
  r.card_slip->amount = 16600;
  // Present but empty, so its label is expected, while the unset fields such as installment get no
  // row.
  r.card_slip->message = "";
  r.external_slip.emplace();
  r.external_slip->points = 1500;
  // The first two entries are blank and are dropped; the third must keep its leading blanks.
  r.payment_details = std::vector<std::string>{"", "   ", "  포인트 적립 1,500점"};
  r.store_wifi_ssid = " Mirelund_Guest ";

  // No VAT is given, so the split comes from the total: 16,600 / 11 is 1,509 in whole won, which
  // leaves 15,091. The exempt row stays 0 although one item is marked exempt. The change is 20,000
  // - 16,600 = 3,400.
  const std::string expected =
      INIT + CENTRE + BOLD + SIZE_TALL + L("[ 정상영수증 ]") + SIZE_NORMAL + BOLD_OFF +
      BOLD + L("미렐룬드 커피(성수점)") + BOLD_OFF +
      L("서울 성동구 성수이로 1") + L("TEL 02-123-4567") + L("사업자: 123-45-67890  대표: 김하늘") + LEFT +
      L("테이블: [7]") + L("2025-03-14 09:41 POS:01 BILL:0042") +
      SEPARATOR + kFullHeader + SEPARATOR +
      L("아이스 아메리카노       2개     0    9,000") + L("  ▶ 샷 추가") +
      L("*생수                   1개     0    1,000") +
      L("ICE 바닐라라떼 라지사   3개   500    3,100") +
      L("* 표시는 부가세면세품목입니다.") + EMPTY +
      SEPARATOR +
      L("소     계                           18,100") +
      L("  쿠폰                              -1,000") +
      L("  스탬프                              -500") +
      L("할 인 합 계                         -1,500") + EMPTY +
      L("부가세 과세 물품가액                15,091") +
      L("부 가 세                             1,509") +
      L("부가세 면세 물품가액                     0") + EMPTY +
      BOLD + L("합     계                           16,600") + BOLD_OFF +
      L("받 을 금 액                         16,600") +
      L("받 은 금 액                         20,000") +
      L("거 스 름 돈                          3,400") + EMPTY +
      L("결제수단별 결제내역") + L("01. 현금                            16,600") + EMPTY +
      L("신용카드 매출전표") + L("[카드 번호]   9430-12**-****-5678") + L("[승 인 번 호] 30012345") +
      L("[결 제 금 액] 16,600 원") + L("[알림메시지]  ") + EMPTY +
      L("외부고객 매출전표") + L("[적립포인트]  1,500 점") + EMPTY +
      L("  포인트 적립 1,500점") +
      SEPARATOR + CENTRE + BOLD + L("[ WiFi 안내 ]") + BOLD_OFF + L("WiFi : Mirelund_Guest") + LEFT + EMPTY +
      CENTRE + L("** 0314-01-0042 CASHIER:박지민") + EMPTIES(4);
  EXPECT_EQ(as_text(build_receipt(r, korea_clock(2025, 3, 14, 12, 0, 0))), expected);
}

// For "refund" and "reprint" the order number decides: 충전환불-7 marks a prepaid charge, but without
// the hyphen it does not, and "simple" ignores it. Tax amounts given in the request bring the
// block back even for "prepaid_charge". "Refund" with a capital is an unknown kind and gets the
// default title.
TEST(ReceiptLayout, KindChoosesTheTitleAndPrepaidChargesHaveNoTaxBlock) {
  const struct {
    std::optional<std::string> kind;
    std::string order_number;
    bool tax_given;
    std::string title;
    bool tax_block;
  } cases[] = {
      {std::nullopt, "A-1", false, "[ 정상영수증 ]", true},
      {"sale", "A-1", false, "[ 정상영수증 ]", true},
      {"Refund", "충전환불-7", false, "[ 정상영수증 ]", true},
      {"simple", "충전환불-7", false, "[ 간이영수증 ]", true},
      {"reprint", "A-1", false, "[ 영수증 재발행 ]", true},
      {"reprint", "충전환불-7", false, "[ 영수증 재발행 ]", false},
      {"refund", "충전환불-7", false, "[ 환불영수증 ]", false},
      {"refund", "충전환불7", false, "[ 환불영수증 ]", true},
      {"prepaid_charge", "A-1", false, "[ 선결제 충전 ]", false},
      {"prepaid_charge", "A-1", true, "[ 선결제 충전 ]", true},
  };
  for (const auto& c : cases) {
    ReceiptData r = bare_receipt();
    r.receipt_kind = c.kind;
    r.order_number = c.order_number;
    // Includes VAT: 11,000 splits into 10,000 and 1,000. The given 9,000 and 900 do not add up to
    // it, which shows that they are printed unchanged.
    r.total = 11000;
    if (c.tax_given) {
      r.vat_taxable = 9000;
      r.vat = 900;
    }
    const std::string text = as_text(build_receipt(r, korea_clock(2025, 3, 14, 9, 0, 0)));
    const std::string label = c.kind.value_or("(none)") + " " + c.order_number;
    EXPECT_TRUE(text.starts_with(INIT + CENTRE + BOLD + SIZE_TALL + L(c.title))) << label;
    if (c.tax_block) {
      const std::string taxable = c.tax_given ? "부가세 과세 물품가액                 9,000"
                                              : "부가세 과세 물품가액                10,000";
      EXPECT_NE(text.find(L(taxable)), std::string::npos) << label;
    } else {
      // The search for this one word works because the receipt has no items; a tax-exempt item
      // would print it in the footnote.
      EXPECT_EQ(text.find("부가세"), std::string::npos) << label;
    }
  }
}

TEST(ReceiptLayout, HiddenPricesGiveTheNarrowTableAndKeepTheTotals) {
  ReceiptData r = bare_receipt();
  r.hide_item_prices = true;
  // U+3000 is the ideographic space, so the options line is right only if trimming knows more than
  // ASCII blanks.
  r.items = {{.name = "생수", .qty = 1, .price = 1000, .options = "\u3000얼음 없이\n", .tax_exempt = true}};
  r.total = 1000;
  const std::string text = as_text(build_receipt(r, korea_clock(2025, 3, 14, 9, 0, 0)));
  // Ends with the first tax label to show that the tax block follows the table directly, with no
  // discount block between them.
  EXPECT_NE(text.find(SEPARATOR + L("상품명                                수량") + SEPARATOR +
                      L("*생수                                  1개") + L("  ▶ 얼음 없이") +
                      L("* 표시는 부가세면세품목입니다.") + EMPTY + "부가세 과세 물품가액"),
            std::string::npos);
  EXPECT_NE(text.find(BOLD + L("합     계                            1,000") + BOLD_OFF), std::string::npos);
}

TEST(ReceiptLayout, PaymentBlockFollowsThePaymentsList) {
  ReceiptData r = bare_receipt();
  r.total = 12000;
  r.received_amount = 10000;
  // Given but empty, unlike the absent list of the bare receipt, which prints one payment.
  r.payments = std::vector<ReceiptPaymentLine>{};
  std::string text = as_text(build_receipt(r, korea_clock(2025, 3, 14, 9, 0, 0)));
  EXPECT_EQ(text.find("결제수단별"), std::string::npos);
  // Received is 2,000 less than the total, and the change is expected as 0, not as a negative or
  // wrapped number. CENTRE right after the blank line shows that the footer comes next.
  EXPECT_NE(text.find(L("받 은 금 액                         10,000") + L("거 스 름 돈                              0") +
                      EMPTY + CENTRE),
            std::string::npos);

  // Ten entries, to cover the step from a padded 09 to 10, which needs no padding.
  r.payments = std::vector<ReceiptPaymentLine>(10, {"카드", 0});
  text = as_text(build_receipt(r, korea_clock(2025, 3, 14, 9, 0, 0)));
  EXPECT_NE(text.find(L("09. 카드                                 0") + L("10. 카드                                 0") +
                      EMPTY),
            std::string::npos);
}

// An absent printed_at takes the date from the clock, an empty one removes it, and any other text
// is copied. Empty pos_no and bill_no still show their prefixes in the date line, but the footer
// number needs both to be non-empty; without it the cashier follows after two blanks.
TEST(ReceiptLayout, DateLineAndFooterNumber) {
  const struct {
    std::optional<std::string> printed_at, pos_no, bill_no, cashier;
    std::string date_line, footer;
  } cases[] = {
      {std::nullopt, "01", std::nullopt, std::nullopt, "2025-03-07 (금)18:05 POS:01", "** "},
      {"", "1", std::nullopt, std::nullopt, "POS:1", "** "},
      {"", "", "", "", "POS: BILL:", "** "},
      {"", std::nullopt, std::nullopt, std::nullopt, "", "** "},
      {"오늘", "01", "0042", "김", "오늘 POS:01 BILL:0042", "** 0307-01-0042 CASHIER:김"},
      {"오늘", "01", "", "김", "오늘 POS:01 BILL:", "**  CASHIER:김"},
  };
  for (const auto& c : cases) {
    ReceiptData r = bare_receipt();
    r.printed_at = c.printed_at;
    r.pos_no = c.pos_no;
    r.bill_no = c.bill_no;
    r.cashier = c.cashier;
    const std::string text = as_text(build_receipt(r, korea_clock(2025, 3, 7, 18, 5, 0)));
    EXPECT_NE(text.find(L("테이블: []") + L(c.date_line) + SEPARATOR), std::string::npos) << c.date_line;
    EXPECT_TRUE(text.ends_with(CENTRE + L(c.footer) + EMPTIES(4))) << c.footer;
  }
}

TEST(ReceiptLayout, WifiBlockNeedsANonBlankValue) {
  ReceiptData r = bare_receipt();
  r.store_wifi_ssid = "   ";
  EXPECT_EQ(as_text(build_receipt(r, korea_clock(2025, 3, 14, 9, 0, 0))).find("WiFi"), std::string::npos);
  r.store_wifi_password = " coffee1234 ";
  // The password line directly after the heading shows that the blank network name, still set
  // here, gets no line of its own.
  EXPECT_NE(as_text(build_receipt(r, korea_clock(2025, 3, 14, 9, 0, 0)))
                .find(BOLD + L("[ WiFi 안내 ]") + BOLD_OFF + L("PW   : coffee1234") + LEFT + EMPTY),
            std::string::npos);
}

}  // namespace
}  // namespace hardware::printer
