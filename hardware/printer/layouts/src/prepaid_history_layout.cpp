/*
 * Prints a prepaid history for one customer or for all: heading, period, totals, transactions and
 * closing line, added in that order to one Document. The totals come ready-made in the summary and
 * are not added up from the rows, which may be only part of the transactions counted. One customer
 * gets a four-column table, several get a list that names the customer above each transaction.
 */
#include "document.h"
#include "hardware/printer/layouts/layouts.h"
#include "platform/text.h"

namespace hardware::printer {
namespace {

// The totals are magnitudes; each line carries the sign of what it counts.
void push_totals(Document& doc, const PrepaidHistoryReportSummary& s) {
  const auto total = [&doc](std::string_view label, char sign, std::uint32_t amount) {
    doc.row(label, sign + group_digits_u32(amount) + "원");
  };
  doc.separator().bold_line("■ 합계");
  total("충전", '+', s.charge);
  // Charge and use print even at zero, so a period without use shows "-0원"; the three below are
  // left out at zero.
  total("사용", '-', s.use_amount);
  if (s.manual_add != 0) total("수동 추가", '+', s.manual_add);
  if (s.manual_deduct != 0) total("수동 차감", '-', s.manual_deduct);
  if (s.refund != 0) total("환불", '-', s.refund);
}

void push_reason(Document& doc, const PrepaidHistoryReportRow& row) {
  // A reason of blanks alone trims to nothing and adds no line.
  const std::string reason = platform::trim_unicode_space(row.reason);
  if (!reason.empty()) doc.line("  └ " + truncate_to_width(reason, 38));
}

// A balance below zero keeps its minus sign: its digits alone would read as
// money the customer still has.
void push_transactions(Document& doc, const PrepaidHistoryReportData& r) {
  if (r.rows.empty()) {
    doc.blank().centre().line("거래 내역이 없습니다.").left();
    return;
  }
  if (r.single_customer) {
    doc.line(four_column_row("일시", "구분", "금액", "잔액"));
    for (const PrepaidHistoryReportRow& row : r.rows) {
      // Unlike the totals, a row's amount brings its own sign, and zero prints as "+0원".
      doc.line(four_column_row(row.datetime, row.type_label, format_signed_won(row.amount),
                               format_won(row.balance_after)));
      push_reason(doc, row);
    }
    return;
  }
  for (const PrepaidHistoryReportRow& row : r.rows) {
    // Without a phone the joining blank is left out too. With both empty the line still prints, as
    // a blank one.
    const std::string customer = row.user_phone.empty() ? row.user_name : row.user_name + " " + row.user_phone;
    doc.line(truncate_to_width(customer, kPaperColumns));
    doc.line("  " + row.datetime + "  " + row.type_label + "  " + format_signed_won(row.amount) + "  잔액 " +
             format_won(row.balance_after));
    push_reason(doc, row);
  }
}

}  // namespace

std::string build_prepaid_history_report(const PrepaidHistoryReportData& r) {
  Document doc;
  doc.title("[ 선결제 거래 내역 ]", CharacterSize::double_size)
      .bold_line(store_line(r.store_name, r.store_branch))
      .left()
      .blank();
  doc.row("조회기간", r.start_date + " ~ " + r.end_date);
  doc.row("고객", r.customer_label.value_or("전체 고객"));
  doc.row("출력시각", r.printed_at);
  if (non_empty(r.cashier)) doc.row("직원", *r.cashier);
  push_totals(doc, r.summary);
  doc.separator().bold_line("■ 거래 내역 (총 " + std::to_string(r.total_count) + "건)");
  push_transactions(doc, r);
  // With 1234 counted and 2 rows given, the note says 1232. It also follows the message for an
  // empty list when the count is not zero.
  if (const std::uint32_t rest = rows_left_out(r); rest != 0) {
    doc.blank().line("… 외 " + std::to_string(rest) + "건은 CSV/Excel 로 확인");
  }
  doc.separator().centre().blank().line("미렐룬드커피").blank(3);
  return doc.take();
}

}  // namespace hardware::printer
