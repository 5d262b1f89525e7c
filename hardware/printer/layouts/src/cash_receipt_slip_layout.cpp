/*
 * Turns one cash receipt record into its slip: a centred heading with the store, left-aligned
 * labelled rows, then a centred note. The kind and reprint members choose the wording. Alignment
 * stays in force on the document until it is changed, so the order of the chained calls matters.
 */
#include "document.h"
#include "hardware/printer/layouts/layouts.h"

namespace hardware::printer {

std::string build_cash_receipt_slip(const CashReceiptSlipData& s) {
  // Exact match: any other kind, even "Cancel", prints as an issue.
  const bool cancel = s.kind == "cancel";
  const std::string_view operation = cancel ? "현금영수증 취소" : "현금영수증 발행";
  std::string title = cancel ? "[ 현금영수증 취소" : "[ 현금영수증";
  title += s.reprint ? " 재출력 ]" : " ]";

  Document doc;
  doc.title(title, CharacterSize::double_size).bold_line(store_line(s.store_name, s.store_branch));
  if (non_empty(s.store_owner)) doc.line("대표: " + *s.store_owner);
  if (non_empty(s.store_biz_number)) doc.line("사업자: " + *s.store_biz_number);
  if (non_empty(s.store_phone)) doc.line(*s.store_phone);
  doc.left().blank().separator();

  // A present but empty value still prints its bare label; the rows guarded by non_empty vanish in
  // that case.
  const auto row_if_present = [&doc](std::string_view label, const std::optional<std::string>& value) {
    if (value) doc.line(labelled_row(label, *value));
  };
  doc.line(labelled_row("[거래 구분]", operation));
  doc.line(labelled_row("[거래 용도]", s.purpose == "01" ? "지출증빙(사업자)" : "소득공제(개인)"));
  if (non_empty(s.identifier)) doc.line(labelled_row("[식별 번호]", *s.identifier));
  // Grouped by hand because format_won puts no blank before the unit.
  doc.line(labelled_row("[거래 금액]", group_digits_u32(s.amount) + " 원"));
  row_if_present("[승인 번호]", s.approval_no);
  row_if_present("[거래 번호]", s.transaction_id);
  row_if_present("[거래 일자]", s.transaction_date);
  row_if_present("[출력 시각]", s.issued_at);
  if (non_empty(s.cashier)) doc.line(labelled_row("[담 당 자]", *s.cashier));
  doc.separator();

  doc.centre().blank().line("본 건은 매출 집계와 별도로");
  doc.line(cancel ? "현금영수증만 취소된 건입니다." : "현금영수증만 발행된 건입니다.").blank();
  if (s.reprint) doc.bold_line("** 재출력 사본 **").line("단말 승인/취소를 다시 요청하지 않은 사본입니다.").blank();
  doc.line("** " + std::string(operation) + " **").blank(4);
  return doc.take();
}

}  // namespace hardware::printer
