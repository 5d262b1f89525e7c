/*
 * Builds slips from hand-filled records and compares them with expected text assembled from named
 * command pieces and encoded lines. A full record and a bare one fix the whole slip from start to
 * end. A table of near-miss kinds and purposes then checks only the parts that depend on them.
 */
#include <gtest/gtest.h>

#include "hardware/printer/layouts/layouts.h"
#include "layout_test_support.h"

namespace hardware::printer {
namespace {

using namespace test;

// Sets just the members that choose the wording; the rest keep the record's defaults until a test
// fills them in.
CashReceiptSlipData slip(std::string kind, bool reprint, std::string purpose) {
  CashReceiptSlipData s;
  s.kind = std::move(kind);
  s.reprint = reprint;
  s.purpose = std::move(purpose);
  return s;
}

TEST(CashReceiptSlipLayout, CancelReprintWithEveryRow) {
  CashReceiptSlipData s = slip("cancel", true, "01");
  s.store_name = "미렐룬드 커피";
  s.store_branch = "성수점";
  s.store_owner = "김하늘";
  s.store_biz_number = "123-45-67890";
  s.store_phone = "02-123-4567";
  s.cashier = "박지민";
  // The till and bill numbers are set, yet no expected row holds them: the slip does not print
  // them.
  s.pos_no = "01";
  s.bill_no = "000042";
  s.amount = 15000;
  s.identifier = "010-1234-5678";
  // Present but empty, so the row is expected with its label alone.
  s.approval_no = "";
  s.transaction_id = "T20250305";
  s.transaction_date = "250305";
  s.issued_at = "2025-03-05 14:07";
  const std::string expected =
      INIT + CENTRE + BOLD + SIZE_DOUBLE + L("[ 현금영수증 취소 재출력 ]") + SIZE_NORMAL + BOLD_OFF +
      BOLD + L("미렐룬드 커피(성수점)") + BOLD_OFF +
      L("대표: 김하늘") + L("사업자: 123-45-67890") + L("02-123-4567") +
      LEFT + EMPTY + SEPARATOR +
      L("[거래 구분]   현금영수증 취소") +
      L("[거래 용도]   지출증빙(사업자)") +
      L("[식별 번호]   010-1234-5678") +
      L("[거래 금액]   15,000 원") +
      L("[승인 번호]   ") +
      L("[거래 번호]   T20250305") +
      L("[거래 일자]   250305") +
      L("[출력 시각]   2025-03-05 14:07") +
      L("[담 당 자]    박지민") +
      SEPARATOR + CENTRE + EMPTY +
      L("본 건은 매출 집계와 별도로") + L("현금영수증만 취소된 건입니다.") + EMPTY +
      BOLD + L("** 재출력 사본 **") + BOLD_OFF + L("단말 승인/취소를 다시 요청하지 않은 사본입니다.") + EMPTY +
      L("** 현금영수증 취소 **") + EMPTIES(4);
  EXPECT_EQ(as_text(build_cash_receipt_slip(s)), expected);
}

TEST(CashReceiptSlipLayout, BareIssue) {
  CashReceiptSlipData s = slip("approval", false, "00");
  // The largest unsigned 32-bit amount, to show the grouping at full length.
  s.amount = 4294967295;
  // An empty identifier or cashier prints no row, unlike the empty approval number in the test
  // above.
  s.identifier = "";
  s.cashier = "";
  const std::string expected =
      INIT + CENTRE + BOLD + SIZE_DOUBLE + L("[ 현금영수증 ]") + SIZE_NORMAL + BOLD_OFF +
      BOLD + L("Mirelund Coffee") + BOLD_OFF + LEFT + EMPTY + SEPARATOR +
      L("[거래 구분]   현금영수증 발행") +
      L("[거래 용도]   소득공제(개인)") +
      L("[거래 금액]   4,294,967,295 원") +
      SEPARATOR + CENTRE + EMPTY +
      L("본 건은 매출 집계와 별도로") + L("현금영수증만 발행된 건입니다.") + EMPTY +
      L("** 현금영수증 발행 **") + EMPTIES(4);
  EXPECT_EQ(as_text(build_cash_receipt_slip(s)), expected);
}

TEST(CashReceiptSlipLayout, FormAndPurposeAreExactMatches) {
  // Only "cancel" and "01" select the cancellation and business wording; a capital, a blank or an
  // extra character falls back to issue and personal use.
  const struct {
    const char* kind;
    bool reprint;
    const char* purpose;
    std::string title, operation, use;
  } cases[] = {
      {"cancel", false, "01", "[ 현금영수증 취소 ]", "현금영수증 취소", "지출증빙(사업자)"},
      {"Cancel", false, "1", "[ 현금영수증 ]", "현금영수증 발행", "소득공제(개인)"},
      {" cancel", true, "001", "[ 현금영수증 재출력 ]", "현금영수증 발행", "소득공제(개인)"},
      {"canceled", false, "01 ", "[ 현금영수증 ]", "현금영수증 발행", "소득공제(개인)"},
      {"", false, "", "[ 현금영수증 ]", "현금영수증 발행", "소득공제(개인)"},
  };
  for (const auto& c : cases) {
    const std::string text = as_text(build_cash_receipt_slip(slip(c.kind, c.reprint, c.purpose)));
    // Title, first two rows and closing line are checked apart, so the rows in between need not be
    // spelled out.
    EXPECT_TRUE(text.starts_with(INIT + CENTRE + BOLD + SIZE_DOUBLE + L(c.title))) << c.kind;
    EXPECT_NE(text.find(L("[거래 구분]   " + c.operation) + L("[거래 용도]   " + c.use)), std::string::npos) << c.kind;
    EXPECT_TRUE(text.ends_with(L("** " + c.operation + " **") + EMPTIES(4))) << c.kind;
  }
}

}  // namespace
}  // namespace hardware::printer
