// The daily and monthly closing reports. Both print the figures of their
// record as sent; they choose only which rows appear, in which form.

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "document.h"
#include "hardware/printer/layouts/layouts.h"

namespace hardware::printer {
namespace {

// Refunds, discounts and the real discount are sent as magnitudes; the report
// writes their minus sign, also before 0.
std::string minus_won(std::uint32_t amount) { return "-" + format_won(amount); }
std::string count_text(std::uint32_t count) { return std::to_string(count) + "건"; }
// 1500 and 3 give "1,500원 (3건)"; callers that need a minus sign put it before the whole text.
std::string won_with_count(std::uint32_t amount, std::uint32_t count) {
  return format_won(amount) + " (" + count_text(count) + ")";
}

// Title, store, the report's two time rows (printed as sent) and the staff
// row, which an empty cashier still prints.
struct ReportHeading {
  // Views and references into the report record, not copies: a heading must not outlive the record
  // it was made from.
  std::string_view title;
  const std::optional<std::string>& store_name;
  const std::optional<std::string>& store_branch;
  std::pair<std::string_view, std::string_view> period_row;
  std::pair<std::string_view, std::string_view> time_row;
  const std::optional<std::string>& cashier;
};

// The title leaves the document centred, hence left() before the first row.
void push_header(Document& doc, const ReportHeading& h) {
  doc.title(h.title, CharacterSize::double_height).bold_line(store_line(h.store_name, h.store_branch)).left().blank();
  doc.row(h.period_row.first, h.period_row.second).row(h.time_row.first, h.time_row.second);
  if (h.cashier) doc.row("직원", *h.cashier);
}

void push_row_if_not_zero(Document& doc, std::string_view label, std::int64_t amount) {
  if (amount != 0) doc.row(label, format_won(amount));
}

// The summary form's payment rows; `gifticon` is the daily gifticon_discount
// or the monthly gifticon_sales.
template <class Report>
void push_summary_payments(Document& doc, const Report& r, std::uint32_t gifticon) {
  // Cash, card and easy payments print even at 0; the rows after them appear only when they hold
  // an amount.
  doc.row("현금 매출", format_won(r.cash_sales))
      .row("카드 매출", format_won(r.card_sales))
      .row("간편 매출", format_won(r.easy_sales));
  push_row_if_not_zero(doc, "선불 매출", r.prepaid_sales);
  push_row_if_not_zero(doc, "기프티콘", gifticon);
  push_row_if_not_zero(doc, "포인트", r.point_sales);
  push_row_if_not_zero(doc, "단체결제", r.group_b2b_sales);
}

// The breakdown form from "■ 매출" to the refunds. The real discount is split
// into stamp and general parts only when both are above 0; the monthly report
// has no stamp discount and passes 0.
template <class Report>
void push_breakdown_body(Document& doc, const Report& r, std::uint32_t gifticon, std::uint32_t stamp_discount) {
  // Needs gross_sales and net_sales present, as is_breakdown tests: both are dereferenced below
  // without another check.
  const std::uint32_t real_discount = real_discount_of(r);
  doc.separator().bold_line("■ 매출");
  doc.row("총매출", format_won(*r.gross_sales)).row("(-) 실할인", minus_won(real_discount));
  // With a real discount of 3,000 and stamps of 1,000 the parts are 1,000 and 2,000. The strict
  // comparison also keeps the unsigned subtraction from wrapping; at equality there is no general
  // part, so no split is shown.
  if (stamp_discount != 0 && stamp_discount < real_discount) {
    doc.row(" └ 스탬프", minus_won(stamp_discount)).row(" └ 일반 할인", minus_won(real_discount - stamp_discount));
  }
  doc.bold(true).row("순매출", format_won(*r.net_sales)).bold(false);

  doc.separator().bold_line("■ 결제수단");
  doc.row("현금", format_won(r.cash_sales)).row("카드", format_won(r.card_sales)).row("간편결제", format_won(r.easy_sales));
  push_row_if_not_zero(doc, "기프티콘", gifticon);
  push_row_if_not_zero(doc, "선불 사용", r.prepaid_sales);
  push_row_if_not_zero(doc, "선결제 충전(카드)", r.prepaid_charge_sales_card);
  push_row_if_not_zero(doc, "선결제 충전(현금)", r.prepaid_charge_sales_cash);
  push_row_if_not_zero(doc, "포인트", r.point_sales);
  push_row_if_not_zero(doc, "단체결제", r.group_b2b_sales);
  push_row_if_not_zero(doc, "계좌이체(수기)", r.manual_transfer_sales);
  push_row_if_not_zero(doc, "기타(수기)", r.manual_other_sales);
  doc.row("── 합계", format_won(payment_total(r)));

  doc.separator().bold_line("■ 환불·취소");
  // The parts are listed only under a refund total other than 0, and each only when it is itself
  // not 0.
  if (r.refund_amount != 0) {
    const std::array<std::pair<std::string_view, std::uint32_t>, 4> refunds = {
        {{"현금 환불", r.cash_refund}, {"카드 취소", r.card_refund}, {"간편 취소", r.easy_refund},
         {"선불 환불", r.prepaid_refund}}};
    for (const auto& [label, amount] : refunds) {
      if (amount != 0) doc.row(label, minus_won(amount));
    }
  }
  // The total is the record's own figure, not a sum of the rows above, and prints even without
  // refunds, then as "-0원 (0건)".
  doc.row("── 환불 합계", "-" + won_with_count(r.refund_amount, r.refund_count));
  // A count alone is enough for this row, so cancelled orders worth 0 still show.
  if (r.cancel_amount != 0 || r.cancel_count != 0) doc.row("단순취소", won_with_count(r.cancel_amount, r.cancel_count));
}

// The breakdown form's closing blocks: what is not sales, and the card
// companies' check.
template <class Report>
void push_reference_blocks(Document& doc, const Report& r) {
  // The same three figures decide the heading and its rows, so the heading never stands without a
  // row under it.
  if (r.prepaid_use_excluded != 0 || r.prepaid_topup_card != 0 || r.prepaid_topup_cash != 0) {
    doc.separator().bold_line("■ 참고 — 매출 아님");
    push_row_if_not_zero(doc, "선결제 사용", r.prepaid_use_excluded);
    push_row_if_not_zero(doc, "선불충전(카드)", r.prepaid_topup_card);
    push_row_if_not_zero(doc, "선불충전(현금)", r.prepaid_topup_cash);
  }
  // Presence decides here, not the amount: an expected figure of 0 still prints the block.
  if (r.card_vendor_expected) {
    doc.separator().bold_line("■ 카드사 대조");
    doc.row("카드사 승인 예상", format_won(*r.card_vendor_expected));
    doc.line(" = 카드+간편(매장단말)+선불충전(카드)");
    if (r.online_card_sales != 0) doc.line(" ※ 앱 결제 " + format_won(r.online_card_sales) + " 은 별도 PG 정산");
  }
}

void push_closing(Document& doc, std::string_view end_line, int empty_lines) {
  doc.separator().centre().blank().line(end_line).blank(empty_lines);
}

// With only one of the two figures the report takes the summary form. A figure present as 0 counts
// as present.
bool is_breakdown(const auto& r) { return r.gross_sales && r.net_sales; }

// ---- daily ----

// " 만원      3장     30,000원": the label in 10 columns, the count right in
// 6, the subtotal right in 12; a wider text stays whole.
std::string cash_count_row(const CashCountRow& row) {
  // A denomination outside this table leaves the label empty; the row then prints ten blanks
  // there, with count and subtotal intact.
  static constexpr std::array<std::pair<std::uint32_t, std::string_view>, 8> kLabels = {
      {{50000, "오만원"}, {10000, "만원"}, {5000, "오천원"}, {1000, "천원"},
       {500, "오백원"}, {100, "백원"}, {50, "오십원"}, {10, "십원"}}};
  std::string_view label;
  for (const auto& [denomination, name] : kLabels) {
    if (denomination == row.denomination) label = name;
  }
  // Exact: the subtotal of the largest note times any count stays far below
  // the signed 64-bit limit.
  const std::string subtotal = format_won(static_cast<std::int64_t>(row.amount));
  // Widths are display columns, Hangul counting two: 만원 takes 4 and gets 6 blanks. A row in which
  // everything fits has 1 + 10 + 6 + 12 = 29 columns.
  return " " + pad_end_to_width(label, 10) + pad_start_to_width(std::to_string(row.count) + "장", 6) +
         pad_start_to_width(subtotal, 12);
}

void push_channels(Document& doc, const DailyReportData& r) {
  // Returns before the separator, so a report without terminals gets no empty block.
  if (r.terminals.empty()) return;
  doc.separator().bold_line("■ 채널별 매출");
  for (const DailyReportTerminal& terminal : r.terminals) {
    doc.row(terminal.label, won_with_count(terminal.total_sales, terminal.order_count));
  }
}

void push_counted_cash(Document& doc, const DailyReportData& r) {
  // Without a counted amount the whole part is left out, the over or short row included.
  if (!r.actual_close_cash) return;
  const std::vector<CashCountRow> rows = cash_count_rows(r);
  if (!rows.empty()) {
    doc.separator().line(" 현금 시재 내역");
    for (const CashCountRow& row : rows) doc.line(cash_count_row(row));
    // With a cash list the counted amount prints twice, as the list's total and in the row below;
    // without one, only that row remains.
    doc.separator().row(" 합계", format_won(*r.actual_close_cash));
  }
  doc.row("실 시재금", format_won(*r.actual_close_cash));
  // The signed form shows the direction, and an exact match prints "+0원".
  if (r.cash_diff) doc.row("과부족", format_signed_won(*r.cash_diff));
}

void push_daily_summary(Document& doc, const DailyReportData& r) {
  doc.separator().bold_line("■ 정산 요약");
  // The net sales row takes total_sales in this form; net_sales is printed by the breakdown form
  // only.
  doc.row("시작 시재금", format_won(r.opening_cash))
      .row("순매출", format_won(r.total_sales))
      .row("주문 건수", count_text(r.total_orders));
  doc.separator();
  push_summary_payments(doc, r, r.gifticon_discount);
  const std::uint32_t discount = summary_discount_total(r);
  if (discount != 0) {
    // The stamp part is capped at the total: a total of 2,000 with stamps of 2,500 prints a stamp
    // row of 2,000 and no general row. Stamps of 500 give rows of 500 and 1,500; without stamps
    // the general row alone repeats the 2,000.
    const std::uint32_t stamp = std::min(r.stamp_discount, discount);
    doc.row("할인 합계", minus_won(discount));
    if (stamp != 0) doc.row(" └ 스탬프", minus_won(stamp));
    if (r.stamp_discount < discount) doc.row(" └ 일반 할인", minus_won(discount - stamp));
  }
  doc.row("환불액", "-" + won_with_count(r.refund_amount, r.refund_count));
  push_channels(doc, r);
  doc.separator().row("예상 시재금", format_won(r.expected_close_cash));
  push_counted_cash(doc, r);
}

void push_daily_breakdown(Document& doc, const DailyReportData& r) {
  doc.row("주문 건수", count_text(r.total_orders));
  push_breakdown_body(doc, r, r.gifticon_discount, r.stamp_discount);
  push_channels(doc, r);
  doc.separator().bold_line("■ 현금 시재");
  doc.row("시작 시재금", format_won(r.opening_cash)).row("예상 시재금", format_won(r.expected_close_cash));
  push_counted_cash(doc, r);
  push_reference_blocks(doc, r);
}

// ---- monthly ----

// "03/07 (15건)" for a date written year-month-day, else the whole date text.
std::string day_label(const MonthlyReportDailyLine& day) {
  const std::string_view date = day.date;
  // True when no UTF-8 continuation byte (10xxxxxx) stands at `at`, so a cut there splits no
  // character. The end of the text is tested first, which keeps date[at] in range for a date of
  // exactly 10 bytes.
  const auto starts_char = [date](std::size_t at) {
    return at == date.size() || (static_cast<unsigned char>(date[at]) & 0xC0) != 0x80;
  };
  const std::string count = " (" + count_text(day.order_count) + ")";
  // substr cuts by bytes, so month and day must both begin and end between characters. Digits and
  // dashes are not tested: "2025/03/07" gives "03/07" as well. A shorter text such as "03-07"
  // prints whole.
  if (date.size() >= 10 && starts_char(5) && starts_char(7) && starts_char(8) && starts_char(10)) {
    return std::string(date.substr(5, 2)) + "/" + std::string(date.substr(8, 2)) + count;
  }
  return day.date + count;
}

void push_days(Document& doc, const MonthlyReportData& r) {
  doc.blank().separator();
  // An empty month gets a centred notice in place of heading and rows; left() then restores the
  // alignment for what follows.
  if (r.days.empty()) {
    doc.centre().line("해당 월 판매 내역이 없습니다.").left();
    return;
  }
  doc.bold_line("■ 일자별 매출").separator();
  for (const MonthlyReportDailyLine& day : r.days) doc.row(day_label(day), format_won(day.total_sales));
}

void push_monthly_summary(Document& doc, const MonthlyReportData& r) {
  doc.separator().bold_line("■ 월 정산 요약");
  doc.row("순매출", format_won(r.total_sales)).row("주문 건수", count_text(r.total_orders));
  doc.separator();
  push_summary_payments(doc, r, r.gifticon_sales);
  doc.row("환불액", "-" + won_with_count(r.refund_amount, r.refund_count));
  // Prints even at 0, unlike the cancellation row of the breakdown form.
  doc.row("취소액", won_with_count(r.cancel_amount, r.cancel_count));
}

void push_monthly_breakdown(Document& doc, const MonthlyReportData& r) {
  doc.row("주문 건수", count_text(r.total_orders));
  // With 0 as the stamp discount, the split of the real discount cannot appear.
  push_breakdown_body(doc, r, r.gifticon_sales, 0);
  push_reference_blocks(doc, r);
}

}  // namespace

std::string build_daily_report(const DailyReportData& r) {
  Document doc;
  push_header(doc, {"[ 일일 마감 정산표 ]", r.store_name, r.store_branch, {"영업일", r.business_date},
                    {"마감시각", r.closed_at}, r.cashier});
  // This test guards the dereferences in push_breakdown_body, so the breakdown form must not be
  // reached without it.
  if (is_breakdown(r)) {
    push_daily_breakdown(doc, r);
  } else {
    push_daily_summary(doc, r);
  }
  push_closing(doc, "** END OF DAY **", 4);
  return doc.take();
}

std::string build_monthly_report(const MonthlyReportData& r) {
  Document doc;
  push_header(doc, {"[ 월 마감 정산표 ]", r.store_name, r.store_branch, {"대상월", r.month}, {"출력시각", r.printed_at},
                    r.cashier});
  if (is_breakdown(r)) {
    push_monthly_breakdown(doc, r);
  } else {
    push_monthly_summary(doc, r);
  }
  // The days follow either form, after its last block and before the closing line.
  push_days(doc, r);
  push_closing(doc, "** END OF MONTH **", 3);
  return doc.take();
}

}  // namespace hardware::printer
