/*
 * Turns the data of one sale, refund or prepaid charge into the bytes of a printed receipt.
 * build_receipt creates a single Document and hands it to the push functions in print order; each
 * appends its block or, where its data is missing, leaves out lines or the whole block. Alignment
 * and bold live in the Document and carry over from one block to the next, so moving a block can
 * change how it prints.
 */
#include <array>
#include <vector>

#include "document.h"
#include "hardware/printer/layouts/layouts.h"
#include "platform/text.h"

namespace hardware::printer {
namespace {

// The match is exact and case-sensitive; an absent or unknown kind, such as "sale" or "Refund",
// gets the last title.
std::string title_of(const std::optional<std::string>& kind) {
  if (kind == "simple") return "[ 간이영수증 ]";
  if (kind == "reprint") return "[ 영수증 재발행 ]";
  if (kind == "refund") return "[ 환불영수증 ]";
  if (kind == "prepaid_charge") return "[ 선결제 충전 ]";
  return "[ 정상영수증 ]";
}

// "2025-03-14 (금)09:41": the date, the weekday as one syllable, the time.
std::string korea_date_and_time(platform::Clock::time_point at) {
  // The order must follow %u, which starts at Monday: a Friday gives 5 and so index 4, 금.
  static constexpr std::array<std::string_view, 7> kWeekdays = {"월", "화", "수", "목", "금", "토", "일"};
  const int monday_first = std::stoi(platform::format_korea_time(at, "%u"));  // 1 = Monday ... 7 = Sunday
  return platform::format_korea_time(at, "%Y-%m-%d") + " (" + std::string(kWeekdays[monday_first - 1]) + ")" +
         platform::format_korea_time(at, "%H:%M");
}

void push_store_header(Document& doc, const ReceiptData& r) {
  doc.bold_line(store_line(r.store_name, r.store_branch));
  if (non_empty(r.store_address)) doc.line(*r.store_address);
  if (non_empty(r.store_phone)) doc.line("TEL " + *r.store_phone);
  // Number and owner share one line when both are there; otherwise whichever exists gets the line
  // alone.
  if (non_empty(r.store_biz_number) && non_empty(r.store_owner)) {
    doc.line("사업자: " + *r.store_biz_number + "  대표: " + *r.store_owner);
  } else if (non_empty(r.store_biz_number)) {
    doc.line("사업자: " + *r.store_biz_number);
  } else if (non_empty(r.store_owner)) {
    doc.line("대표: " + *r.store_owner);
  }
}

void push_order_lines(Document& doc, const ReceiptData& r, platform::Clock::time_point now) {
  doc.line("테이블: [" + r.table_no.value_or("") + "]");
  // A given printed_at wins even when it is empty: the line then has no date, and the clock does
  // not fill in.
  std::vector<std::string> parts = {r.printed_at ? *r.printed_at : korea_date_and_time(now)};
  // The prefix goes on before the empty check below, so an empty pos_no still prints "POS:".
  if (r.pos_no) parts.push_back("POS:" + *r.pos_no);
  if (r.bill_no) parts.push_back("BILL:" + *r.bill_no);
  std::string info;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!info.empty()) info += ' ';
    info += part;
  }
  doc.line(info);
}

void push_items(Document& doc, const ReceiptData& r) {
  const bool narrow = r.hide_item_prices.value_or(false);
  doc.separator();
  if (narrow) {
    doc.line(pad_end_to_width("상품명", 36) + pad_start_to_width("수량", 6));
  } else {
    // Each table fills 42 columns: 36 + 6 above, 22 + 5 + 6 + 9 here. The item rows below must use
    // the same widths.
    doc.line(pad_end_to_width("상품명", 22) + pad_start_to_width("수량", 5) + pad_start_to_width("할인", 6) +
             pad_start_to_width("금액", 9));
  }
  doc.separator();
  bool any_exempt = false;
  for (const ReceiptItem& item : r.items) {
    const bool exempt = item.tax_exempt.value_or(false);
    any_exempt = any_exempt || exempt;
    // The asterisk goes on before the cut, so it uses one column of the name's cell and cannot
    // push the other cells to the right.
    const std::string name = (exempt ? "*" : "") + item.name;
    const std::string quantity = std::to_string(item.qty) + "개";
    if (narrow) {
      doc.line(pad_end_to_width(truncate_to_width(name, 36), 36) + pad_start_to_width(quantity, 6));
    } else {
      // The name is cut and then padded, because a cut before a two-column syllable can leave 21
      // columns. Numbers are padded but not cut: an amount wider than its cell makes the row
      // longer rather than lose digits.
      doc.line(pad_end_to_width(truncate_to_width(name, 22), 22) + pad_start_to_width(quantity, 5) +
               pad_start_to_width(group_digits_u32(item.discount.value_or(0)), 6) +
               pad_start_to_width(group_digits_u32(receipt_item_amount(item)), 9));
    }
    // Trimming first means that options made of blanks or line breaks alone print no line.
    const std::string options = platform::trim_unicode_space(item.options.value_or(""));
    if (!options.empty()) doc.line("  ▶ " + options);
  }
  if (any_exempt) doc.line("* 표시는 부가세면세품목입니다.");
  doc.blank();
}

void push_discounts(Document& doc, const ReceiptData& r) {
  // The discount total alone decides: at 0 neither the subtotal nor the given discount lines
  // print. The lines are not checked against that total.
  if (r.discount == 0) return;
  doc.separator().row("소     계", group_digits_u32(r.subtotal));
  if (r.discount_lines) {
    for (const ReceiptDiscountLine& line : *r.discount_lines) {
      if (line.amount != 0) doc.row("  " + line.label, "-" + group_digits_u32(line.amount));
    }
  }
  doc.row("할 인 합 계", "-" + group_digits_u32(r.discount)).blank();
}

void push_tax(Document& doc, const ReceiptData& r) {
  if (is_prepaid_charge_receipt(r)) return;
  const TaxSplit tax = receipt_tax_split(r);
  doc.row("부가세 과세 물품가액", group_digits_u32(tax.taxable))
      .row("부 가 세", group_digits_u32(tax.tax))
      .row("부가세 면세 물품가액", group_digits_u32(tax.exempt))
      .blank();
}

void push_totals(Document& doc, const ReceiptData& r) {
  doc.bold(true).row("합     계", group_digits_u32(r.total)).bold(false);
  doc.row("받 을 금 액", group_digits_u32(r.total));
  // Without a received amount the payment counts as exact, so the total is printed again.
  doc.row("받 은 금 액", group_digits_u32(r.received_amount.value_or(r.total)));
  // A change of 0 still prints; the row is left out when receipt_change returns no value.
  if (const auto change = receipt_change(r)) doc.row("거 스 름 돈", group_digits_u32(*change));
  doc.blank();
}

void push_payments(Document& doc, const ReceiptData& r) {
  // An absent list stands for one payment of the whole total by payment_method, whereas a list
  // that is given but empty drops the block.
  const std::vector<ReceiptPaymentLine> payments =
      r.payments.value_or(std::vector<ReceiptPaymentLine>{{r.payment_method, r.total}});
  if (payments.empty()) return;
  doc.line("결제수단별 결제내역");
  for (std::size_t i = 0; i < payments.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    doc.row((number.size() < 2 ? "0" : "") + number + ". " + payments[i].label, group_digits_u32(payments[i].amount));
  }
  doc.blank();
}

void push_card_slip(Document& doc, const CardSlipInfo& slip) {
  doc.line("신용카드 매출전표");
  const auto text_row = [&doc](std::string_view label, const std::optional<std::string>& value) {
    // Tests for presence, not content: an empty value prints its label with nothing after it.
    if (value) doc.line(labelled_row(label, *value));
  };
  text_row("[카드 번호]", slip.card_no);
  text_row("[할 부 개월]", slip.installment);
  text_row("[카드 사 명]", slip.card_company);
  text_row("[매 입 사 명]", slip.acquirer);
  text_row("[승 인 번 호]", slip.approval_no);
  if (slip.amount) doc.line(labelled_row("[결 제 금 액]", group_digits_u32(*slip.amount) + " 원"));
  text_row("[알림메시지]", slip.message);
  doc.blank();
}

void push_external_slip(Document& doc, const ExternalSlipInfo& slip) {
  doc.line("외부고객 매출전표");
  if (slip.card_no) doc.line(labelled_row("[카드 번호]", *slip.card_no));
  if (slip.points) doc.line(labelled_row("[적립포인트]", group_digits_u32(*slip.points) + " 점"));
  doc.blank();
}

void push_wifi(Document& doc, const ReceiptData& r) {
  const std::string ssid = platform::trim_unicode_space(r.store_wifi_ssid.value_or(""));
  const std::string password = platform::trim_unicode_space(r.store_wifi_password.value_or(""));
  if (ssid.empty() && password.empty()) return;
  doc.separator().centre().bold_line("[ WiFi 안내 ]");
  if (!ssid.empty()) doc.line("WiFi : " + ssid);
  if (!password.empty()) doc.line("PW   : " + password);
  // Undoes the centring above, so that it does not reach whatever is printed next.
  doc.left().blank();
}

void push_footer(Document& doc, const ReceiptData& r, platform::Clock::time_point now) {
  std::string footer = "** ";
  // The number needs both parts: 14 March with "01" and "0042" gives 0314-01-0042. Without it, the
  // cashier text's own leading blank leaves two blanks after the asterisks.
  if (non_empty(r.pos_no) && non_empty(r.bill_no)) {
    footer += platform::format_korea_time(now, "%m%d") + "-" + *r.pos_no + "-" + *r.bill_no;
  }
  if (non_empty(r.cashier)) footer += " CASHIER:" + *r.cashier;
  doc.centre().line(footer).blank(4);
}

}  // namespace

std::string build_receipt(const ReceiptData& r, const platform::Clock& clock) {
  // One reading, so that the date line and the footer number agree.
  const platform::Clock::time_point now = clock.now();
  Document doc;
  doc.title(title_of(r.receipt_kind), CharacterSize::double_height);
  push_store_header(doc, r);
  // The title leaves centring on and the store header relies on it, so the switch to the left
  // comes after both.
  doc.left();
  push_order_lines(doc, r, now);
  push_items(doc, r);
  push_discounts(doc, r);
  push_tax(doc, r);
  push_totals(doc, r);
  push_payments(doc, r);
  if (r.card_slip) push_card_slip(doc, *r.card_slip);
  if (r.external_slip) push_external_slip(doc, *r.external_slip);
  if (r.payment_details) {
    for (const std::string& detail : *r.payment_details) {
      // Printed as sent: leading blanks may be the interface's indentation.
      if (!platform::trim_unicode_space(detail).empty()) doc.line(detail);
    }
  }
  push_wifi(doc, r);
  push_footer(doc, r, now);
  return doc.take();
}

}  // namespace hardware::printer
