/*
 * Compares whole reports, decoded to text, for the two forms of the transaction list, then checks
 * the empty list and the cut of a long customer line on parts of the text. The tests start from
 * the same period and print time and set only what they are about. Column positions are written
 * out as literal blanks, so a change to a cell width in the layout must be repeated in these
 * strings.
 */
#include <gtest/gtest.h>

#include "hardware/printer/layouts/layouts.h"
#include "layout_test_support.h"

namespace hardware::printer {
namespace {

using namespace test;

// Leaves the store name, customer label and cashier unset, so a test that does not set them gets
// the defaults or no line.
PrepaidHistoryReportData history() {
  PrepaidHistoryReportData r;
  r.start_date = "2025-03-01";
  r.end_date = "2025-03-31";
  r.printed_at = "14:07";
  return r;
}

const std::string kTitle = INIT + CENTRE + BOLD + SIZE_DOUBLE + L("[ 선결제 거래 내역 ]") + SIZE_NORMAL + BOLD_OFF;
// The closing line is centred, while the tests expect left alignment from the store name down to
// the separator before it.
const std::string kClosing = SEPARATOR + CENTRE + EMPTY + L("미렐룬드커피") + EMPTIES(3);

TEST(PrepaidHistoryLayout, TableFormForOneCustomer) {
  PrepaidHistoryReportData r = history();
  r.customer_label = "김하늘 010-****-5678";
  r.single_customer = true;
  // Present but empty, which must drop the 직원 line just as an absent cashier does.
  r.cashier = "";
  r.total_count = 3;
  // Members not named here stay zero, so the expected text has no line for 수동 추가 or 환불.
  r.summary = {.charge = 50000, .use_amount = 4500, .manual_deduct = 50000};
  r.rows = {
      {"03-05 14:07", "충전", 50000, 50000, "이수민", "010", ""},
      {"2025-03-06 09:15", "사용", -4500, 45500, "", "", "  아메리카노 외 1건  "},
      // A balance below zero keeps its minus sign.
      {"03-07 10:00", "수동 차감", -50000, -4500, "", "", "가나다라마바사아자차카타파하가나다라마바사아자"},
  };
  // Cells are cut to 14 and 8 columns. The 16 columns of "2025-03-06 09:15" lose the minutes and
  // touch the next cell; "수동 차감" takes 9, so it ends at 차 (7 columns) and gets one blank. The long
  // reason keeps 19 Korean characters, 38 columns. The name and phone in the first row do not
  // appear in this form.
  const std::string expected =
      kTitle + BOLD + L("Mirelund Coffee") + BOLD_OFF + LEFT + EMPTY +
      L("조회기간           2025-03-01 ~ 2025-03-31") +
      L("고객                  김하늘 010-****-5678") +
      L("출력시각                             14:07") +
      SEPARATOR + BOLD + L("■ 합계") + BOLD_OFF +
      L("충전                             +50,000원") +
      L("사용                              -4,500원") +
      L("수동 차감                        -50,000원") +
      SEPARATOR + BOLD + L("■ 거래 내역 (총 3건)") + BOLD_OFF +
      L("일시          구분          금액      잔액") +
      L("03-05 14:07   충전     +50,000원  50,000원") +
      L("2025-03-06 09:사용      -4,500원  45,500원") +
      L("  └ 아메리카노 외 1건") +
      L("03-07 10:00   수동 차  -50,000원  -4,500원") +
      L("  └ 가나다라마바사아자차카타파하가나다라마") +
      kClosing;
  EXPECT_EQ(as_text(build_prepaid_history_report(r)), expected);
}

TEST(PrepaidHistoryLayout, ListFormForAllCustomersWithRowsLeftOut) {
  PrepaidHistoryReportData r = history();
  // With an empty store name the branch stands alone in its brackets.
  r.store_name = "";
  r.store_branch = "강남점";
  r.cashier = "박지민";
  r.total_count = 1234;
  r.summary = {.charge = 1234567, .manual_add = 300, .refund = 7000};
  r.rows = {
      {"03-05 14:07", "충전", 0, 15000, "이수민", "010-****-1234", "   "},
      {"03-06 09:15", "환불", 7000, -5000, "", "", "카드 취소"},
  };
  // The refund total carries a minus from its label, while the refund row prints +7,000 because
  // its own amount is positive. The count in the heading has no thousands comma, the amounts do.
  const std::string expected =
      kTitle + BOLD + L("(강남점)") + BOLD_OFF + LEFT + EMPTY +
      L("조회기간           2025-03-01 ~ 2025-03-31") +
      L("고객                             전체 고객") +
      L("출력시각                             14:07") +
      L("직원                                박지민") +
      SEPARATOR + BOLD + L("■ 합계") + BOLD_OFF +
      L("충전                          +1,234,567원") +
      L("사용                                  -0원") +
      L("수동 추가                           +300원") +
      L("환불                              -7,000원") +
      SEPARATOR + BOLD + L("■ 거래 내역 (총 1234건)") + BOLD_OFF +
      L("이수민 010-****-1234") + L("  03-05 14:07  충전  +0원  잔액 15,000원") +
      EMPTY + L("  03-06 09:15  환불  +7,000원  잔액 -5,000원") + L("  └ 카드 취소") +
      EMPTY + L("… 외 1232건은 CSV/Excel 로 확인") +
      kClosing;
  EXPECT_EQ(as_text(build_prepaid_history_report(r)), expected);
}

TEST(PrepaidHistoryLayout, NoRowsPrintsTheMessageAndNoColumnHeader) {
  // The note on rows left out depends on the count alone: five counted and none given prints "외
  // 5건" under the message.
  for (const std::uint32_t total_count : {0u, 5u}) {
    PrepaidHistoryReportData r = history();
    // An empty label counts as given, so the value stays blank; only an absent one prints 전체 고객.
    r.customer_label = "";
    r.single_customer = true;
    r.total_count = total_count;
    const std::string text = as_text(build_prepaid_history_report(r));
    const std::string note = total_count == 0 ? "" : EMPTY + L("… 외 5건은 CSV/Excel 로 확인");
    EXPECT_NE(text.find(L("고객                                      ")), std::string::npos);
    EXPECT_TRUE(text.ends_with(BOLD_OFF + EMPTY + CENTRE + L("거래 내역이 없습니다.") + LEFT + note + kClosing))
        << total_count;
    EXPECT_EQ(text.find("일시"), std::string::npos);
  }
}

TEST(PrepaidHistoryLayout, CustomerLineIsCutToThePaperWidth) {
  PrepaidHistoryReportData r = history();
  r.total_count = 1;
  r.rows = {{"03-05", "사용", -1, 0, std::string(30, 'N'), "010-1234-5678", ""}};
  // 30 letters, a blank and 13 phone characters make 44 columns, so the last two digits go to fit
  // 42.
  EXPECT_NE(as_text(build_prepaid_history_report(r)).find(L(std::string(30, 'N') + " 010-1234-56") + L("  03-05  사용  -1원  잔액 0원")),
            std::string::npos);
}

}  // namespace
}  // namespace hardware::printer
