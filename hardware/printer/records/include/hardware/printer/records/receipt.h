#pragma once
// The customer receipt that the web interface sends for printing (argument
// `data` of the receipt command), with its item, payment and discount lines
// and its card and external customer slips. Read with
// args.required<ReceiptData>("data"); never written back. Amounts are whole
// won. The figures the receipt derives are computed by the functions at the
// end of this file, so that no layout repeats them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/record_reader.h"

namespace hardware::printer {

struct ReceiptItem {
  std::string name;
  std::uint32_t qty = 0;
  std::uint32_t price = 0;                  // unit price when unit_price is none
  std::optional<std::uint32_t> unit_price{};
  std::optional<std::uint32_t> discount{};    // for the whole row
  std::optional<std::string> options{};
  std::optional<bool> tax_exempt{};           // true: "*" before the name
};

struct ReceiptPaymentLine {
  std::string label;
  std::uint32_t amount = 0;
};

struct ReceiptDiscountLine {
  std::string label;
  std::uint32_t amount = 0;
};

// The card sales slip; each present field prints one row.
struct CardSlipInfo {
  std::optional<std::string> card_no;
  std::optional<std::string> installment;
  std::optional<std::string> card_company;
  std::optional<std::string> acquirer;
  std::optional<std::string> approval_no;
  std::optional<std::uint32_t> amount;
  std::optional<std::string> message;
};

// The external customer slip.
struct ExternalSlipInfo {
  std::optional<std::string> card_no;
  std::optional<std::uint32_t> points;
};

struct ReceiptData {
  std::string order_number;
  std::vector<ReceiptItem> items;
  std::uint32_t subtotal = 0;
  std::uint32_t discount = 0;
  std::optional<std::vector<ReceiptDiscountLine>> discount_lines;
  std::uint32_t total = 0;
  std::string payment_method;
  std::optional<std::vector<std::string>> payment_details;
  std::optional<std::string> printed_at;
  std::optional<std::string> receipt_kind;  // "sale", "simple", "refund", "reprint", "prepaid_charge"
  std::optional<std::string> store_name;
  std::optional<std::string> store_branch;
  std::optional<std::string> store_address;
  std::optional<std::string> store_phone;
  std::optional<std::string> store_biz_number;
  std::optional<std::string> store_owner;
  std::optional<std::string> store_wifi_ssid;
  std::optional<std::string> store_wifi_password;
  std::optional<std::string> table_no;
  std::optional<std::string> pos_no;
  std::optional<std::string> bill_no;
  std::optional<std::string> cashier;
  std::optional<std::uint32_t> vat_taxable;
  std::optional<std::uint32_t> vat;
  std::optional<std::uint32_t> vat_exempt;
  std::optional<std::uint32_t> received_amount;
  std::optional<std::vector<ReceiptPaymentLine>> payments;
  std::optional<CardSlipInfo> card_slip;
  std::optional<ExternalSlipInfo> external_slip;
  std::optional<bool> hide_item_prices;
};

// The three amounts of the tax block.
struct TaxSplit {
  std::uint32_t taxable = 0;
  std::uint32_t tax = 0;
  std::uint32_t exempt = 0;

  bool operator==(const TaxSplit&) const = default;
};

// exempt = vat_exempt or 0. With vat_taxable and vat both present they are
// taken as sent; otherwise (a lone one is ignored) base = total - exempt, 0
// when exempt is larger, tax = base / 11 rounded to the nearest won, and
// taxable = base - tax.
TaxSplit receipt_tax_split(const ReceiptData& receipt);

// A prepaid-charge receipt prints no tax block: vat_taxable and vat not both
// present, and receipt_kind "prepaid_charge", or "refund" / "reprint" with an
// order number that begins with "충전환불-".
bool is_prepaid_charge_receipt(const ReceiptData& receipt);

// received_amount - total, 0 when the customer gave less; none without a
// received_amount (no change line).
std::optional<std::uint32_t> receipt_change(const ReceiptData& receipt);

// The row amount: (unit_price, else price) x qty, held at 4294967295 when it
// does not fit, minus the discount, held at 0.
std::uint32_t receipt_item_amount(const ReceiptItem& item);

}  // namespace hardware::printer

template <>
struct commands::RecordFields<hardware::printer::ReceiptItem> {
  using R = hardware::printer::ReceiptItem;
  static constexpr std::string_view name = "ReceiptItem";
  static constexpr auto fields = std::make_tuple(field("name", &R::name, Presence::required),
                                                 field("qty", &R::qty, Presence::required),
                                                 field("price", &R::price, Presence::required),
                                                 field("unit_price", &R::unit_price, Presence::optional_defaulted),
                                                 field("discount", &R::discount, Presence::optional_defaulted),
                                                 field("options", &R::options, Presence::optional_defaulted),
                                                 field("tax_exempt", &R::tax_exempt, Presence::optional_defaulted));
};

template <>
struct commands::RecordFields<hardware::printer::ReceiptPaymentLine> {
  using R = hardware::printer::ReceiptPaymentLine;
  static constexpr std::string_view name = "ReceiptPaymentLine";
  static constexpr auto fields = std::make_tuple(field("label", &R::label, Presence::required),
                                                 field("amount", &R::amount, Presence::required));
};

template <>
struct commands::RecordFields<hardware::printer::ReceiptDiscountLine> {
  using R = hardware::printer::ReceiptDiscountLine;
  static constexpr std::string_view name = "ReceiptDiscountLine";
  static constexpr auto fields = std::make_tuple(field("label", &R::label, Presence::required),
                                                 field("amount", &R::amount, Presence::required));
};

template <>
struct commands::RecordFields<hardware::printer::CardSlipInfo> {
  using R = hardware::printer::CardSlipInfo;
  static constexpr std::string_view name = "CardSlipInfo";
  static constexpr auto fields = std::make_tuple(field("card_no", &R::card_no, Presence::optional_defaulted),
                                                 field("installment", &R::installment, Presence::optional_defaulted),
                                                 field("card_company", &R::card_company, Presence::optional_defaulted),
                                                 field("acquirer", &R::acquirer, Presence::optional_defaulted),
                                                 field("approval_no", &R::approval_no, Presence::optional_defaulted),
                                                 field("amount", &R::amount, Presence::optional_defaulted),
                                                 field("message", &R::message, Presence::optional_defaulted));
};

template <>
struct commands::RecordFields<hardware::printer::ExternalSlipInfo> {
  using R = hardware::printer::ExternalSlipInfo;
  static constexpr std::string_view name = "ExternalSlipInfo";
  static constexpr auto fields = std::make_tuple(field("card_no", &R::card_no, Presence::optional_defaulted),
                                                 field("points", &R::points, Presence::optional_defaulted));
};

template <>
struct commands::RecordFields<hardware::printer::ReceiptData> {
  using R = hardware::printer::ReceiptData;
  static constexpr std::string_view name = "ReceiptData";
  static constexpr auto fields = std::make_tuple(
      field("order_number", &R::order_number, Presence::required),
      field("items", &R::items, Presence::required),
      field("subtotal", &R::subtotal, Presence::required),
      field("discount", &R::discount, Presence::required),
      field("discount_lines", &R::discount_lines, Presence::optional_defaulted),
      field("total", &R::total, Presence::required),
      field("payment_method", &R::payment_method, Presence::required),
      field("payment_details", &R::payment_details, Presence::optional),
      field("printed_at", &R::printed_at, Presence::optional),
      field("receipt_kind", &R::receipt_kind, Presence::optional_defaulted),
      field("store_name", &R::store_name, Presence::optional),
      field("store_branch", &R::store_branch, Presence::optional_defaulted),
      field("store_address", &R::store_address, Presence::optional_defaulted),
      field("store_phone", &R::store_phone, Presence::optional_defaulted),
      field("store_biz_number", &R::store_biz_number, Presence::optional_defaulted),
      field("store_owner", &R::store_owner, Presence::optional_defaulted),
      field("store_wifi_ssid", &R::store_wifi_ssid, Presence::optional_defaulted),
      field("store_wifi_password", &R::store_wifi_password, Presence::optional_defaulted),
      field("table_no", &R::table_no, Presence::optional_defaulted),
      field("pos_no", &R::pos_no, Presence::optional_defaulted),
      field("bill_no", &R::bill_no, Presence::optional_defaulted),
      field("cashier", &R::cashier, Presence::optional_defaulted),
      field("vat_taxable", &R::vat_taxable, Presence::optional_defaulted),
      field("vat", &R::vat, Presence::optional_defaulted),
      field("vat_exempt", &R::vat_exempt, Presence::optional_defaulted),
      field("received_amount", &R::received_amount, Presence::optional_defaulted),
      field("payments", &R::payments, Presence::optional_defaulted),
      field("card_slip", &R::card_slip, Presence::optional_defaulted),
      field("external_slip", &R::external_slip, Presence::optional_defaulted),
      field("hide_item_prices", &R::hide_item_prices, Presence::optional_defaulted));
};
