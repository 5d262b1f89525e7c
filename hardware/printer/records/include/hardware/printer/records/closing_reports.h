#pragma once
// The daily and monthly closing reports that the web interface sends for
// printing (argument `data` of the two report commands). Read with
// args.required<DailyReportData>("data") / <MonthlyReportData>; never written
// back. Amounts are magnitudes in whole won; only cash_diff and the four
// prepaid top-up and charge fields carry their own sign. The figures the
// reports derive are computed by the functions at the end of this file.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/record_reader.h"
#include "hardware/printer/records/won.h"

namespace hardware::printer {

// One sales channel of the day.
struct DailyReportTerminal {
  std::string label;
  std::uint32_t order_count = 0;
  std::uint32_t total_sales = 0;
};

struct DailyReportData {
  std::optional<std::string> store_name;
  std::optional<std::string> store_branch;
  std::string business_date;
  std::string closed_at;
  std::optional<std::string> cashier;
  std::uint32_t opening_cash = 0;
  std::uint32_t total_sales = 0;
  std::uint32_t total_orders = 0;
  std::uint32_t cash_sales = 0;
  std::uint32_t card_sales = 0;
  std::uint32_t easy_sales = 0;
  std::uint32_t prepaid_sales = 0;
  std::uint32_t point_sales = 0;
  std::uint32_t group_b2b_sales = 0;
  std::uint32_t refund_amount = 0;
  std::uint32_t refund_count = 0;
  std::uint32_t cash_refund = 0;
  std::uint32_t card_refund = 0;
  std::uint32_t easy_refund = 0;
  std::uint32_t prepaid_refund = 0;
  std::uint32_t discount_total = 0;
  std::uint32_t gifticon_discount = 0;
  std::uint32_t stamp_discount = 0;
  std::uint32_t expected_close_cash = 0;
  std::optional<std::uint32_t> actual_close_cash;
  // Denomination -> number of notes or coins; JSON keys are the denominations
  // in decimal ("50000").
  std::optional<std::map<std::uint32_t, std::uint32_t>> cash_counts;
  std::optional<std::int32_t> cash_diff;
  std::vector<DailyReportTerminal> terminals;
  std::optional<std::uint32_t> gross_sales;
  std::optional<std::uint32_t> real_discount;
  std::optional<std::uint32_t> net_sales;
  std::uint32_t cancel_amount = 0;
  std::uint32_t cancel_count = 0;
  std::int64_t prepaid_topup_card = 0;
  std::int64_t prepaid_topup_cash = 0;
  std::int64_t prepaid_charge_sales_card = 0;
  std::int64_t prepaid_charge_sales_cash = 0;
  std::uint32_t prepaid_use_excluded = 0;
  std::optional<std::uint32_t> card_vendor_expected;
  std::uint32_t online_card_sales = 0;
  std::uint32_t manual_transfer_sales = 0;
  std::uint32_t manual_other_sales = 0;
};

// The sales of one day of the month. Note the order: total_sales before
// order_count (the reverse of DailyReportTerminal), which the array form keeps.
struct MonthlyReportDailyLine {
  std::string date;
  std::uint32_t total_sales = 0;
  std::uint32_t order_count = 0;
};

struct MonthlyReportData {
  std::optional<std::string> store_name;
  std::optional<std::string> store_branch;
  std::string month;
  std::string printed_at;
  std::optional<std::string> cashier;
  std::uint32_t total_sales = 0;
  std::uint32_t total_orders = 0;
  std::uint32_t cash_sales = 0;
  std::uint32_t card_sales = 0;
  std::uint32_t easy_sales = 0;
  std::uint32_t prepaid_sales = 0;
  std::uint32_t gifticon_sales = 0;
  std::uint32_t point_sales = 0;
  std::uint32_t group_b2b_sales = 0;
  std::uint32_t refund_amount = 0;
  std::uint32_t refund_count = 0;
  std::uint32_t cancel_amount = 0;
  std::uint32_t cancel_count = 0;
  std::vector<MonthlyReportDailyLine> days;
  std::optional<std::uint32_t> gross_sales;
  std::optional<std::uint32_t> real_discount;
  std::optional<std::uint32_t> net_sales;
  std::uint32_t cash_refund = 0;
  std::uint32_t card_refund = 0;
  std::uint32_t easy_refund = 0;
  std::uint32_t prepaid_refund = 0;
  std::int64_t prepaid_topup_card = 0;
  std::int64_t prepaid_topup_cash = 0;
  std::int64_t prepaid_charge_sales_card = 0;
  std::int64_t prepaid_charge_sales_cash = 0;
  std::uint32_t prepaid_use_excluded = 0;
  std::optional<std::uint32_t> card_vendor_expected;
  std::uint32_t online_card_sales = 0;
  std::uint32_t manual_transfer_sales = 0;
  std::uint32_t manual_other_sales = 0;
};

// The real discount of the itemised form: real_discount when present, else
// gross_sales - net_sales, 0 when that is negative.
std::uint32_t real_discount_of(const DailyReportData& report);
std::uint32_t real_discount_of(const MonthlyReportData& report);

// The discount total of the daily summary form: discount_total -
// gifticon_discount, then - group_b2b_sales, each stopping at 0.
std::uint32_t summary_discount_total(const DailyReportData& report);

// The payment total "── 합계" of the itemised form: cash, card, easy, prepaid,
// gifticon (the daily gifticon_discount, the monthly gifticon_sales), point,
// group, manual transfer and manual other sales, plus the two signed prepaid
// charge fields. Exact: it may lie outside the signed 64-bit range.
WonSum payment_total(const DailyReportData& report);
WonSum payment_total(const MonthlyReportData& report);

// One row of the counted cash table.
struct CashCountRow {
  std::uint32_t denomination = 0;
  std::uint32_t count = 0;
  std::uint64_t amount = 0;  // denomination x count, exact

  bool operator==(const CashCountRow&) const = default;
};

// The rows of the counted cash table: the denominations 50000, 10000, 5000,
// 1000, 500, 100, 50 and 10 in that order, each that cash_counts holds with a
// count other than 0. Other keys are ignored. The table prints only when
// actual_close_cash is present, and only when this is not empty.
std::vector<CashCountRow> cash_count_rows(const DailyReportData& report);

}  // namespace hardware::printer

template <>
struct commands::RecordFields<hardware::printer::DailyReportTerminal> {
  using R = hardware::printer::DailyReportTerminal;
  static constexpr std::string_view name = "DailyReportTerminal";
  static constexpr auto fields = std::make_tuple(field("label", &R::label, Presence::required),
                                                 field("order_count", &R::order_count, Presence::required),
                                                 field("total_sales", &R::total_sales, Presence::required));
};

template <>
struct commands::RecordFields<hardware::printer::DailyReportData> {
  using R = hardware::printer::DailyReportData;
  static constexpr std::string_view name = "DailyReportData";
  static constexpr auto fields = std::make_tuple(
      field("store_name", &R::store_name, Presence::optional_defaulted),
      field("store_branch", &R::store_branch, Presence::optional_defaulted),
      field("business_date", &R::business_date, Presence::required),
      field("closed_at", &R::closed_at, Presence::required),
      field("cashier", &R::cashier, Presence::optional_defaulted),
      field("opening_cash", &R::opening_cash, Presence::required),
      field("total_sales", &R::total_sales, Presence::required),
      field("total_orders", &R::total_orders, Presence::required),
      field("cash_sales", &R::cash_sales, Presence::required),
      field("card_sales", &R::card_sales, Presence::required),
      field("easy_sales", &R::easy_sales, Presence::required),
      field("prepaid_sales", &R::prepaid_sales, Presence::defaulted),
      field("point_sales", &R::point_sales, Presence::defaulted),
      field("group_b2b_sales", &R::group_b2b_sales, Presence::defaulted),
      field("refund_amount", &R::refund_amount, Presence::required),
      field("refund_count", &R::refund_count, Presence::required),
      field("cash_refund", &R::cash_refund, Presence::defaulted),
      field("card_refund", &R::card_refund, Presence::defaulted),
      field("easy_refund", &R::easy_refund, Presence::defaulted),
      field("prepaid_refund", &R::prepaid_refund, Presence::defaulted),
      field("discount_total", &R::discount_total, Presence::defaulted),
      field("gifticon_discount", &R::gifticon_discount, Presence::defaulted),
      field("stamp_discount", &R::stamp_discount, Presence::defaulted),
      field("expected_close_cash", &R::expected_close_cash, Presence::required),
      field("actual_close_cash", &R::actual_close_cash, Presence::optional_defaulted),
      field("cash_counts", &R::cash_counts, Presence::optional_defaulted),
      field("cash_diff", &R::cash_diff, Presence::optional_defaulted),
      field("terminals", &R::terminals, Presence::required),
      field("gross_sales", &R::gross_sales, Presence::optional_defaulted),
      field("real_discount", &R::real_discount, Presence::optional_defaulted),
      field("net_sales", &R::net_sales, Presence::optional_defaulted),
      field("cancel_amount", &R::cancel_amount, Presence::defaulted),
      field("cancel_count", &R::cancel_count, Presence::defaulted),
      field("prepaid_topup_card", &R::prepaid_topup_card, Presence::defaulted),
      field("prepaid_topup_cash", &R::prepaid_topup_cash, Presence::defaulted),
      field("prepaid_charge_sales_card", &R::prepaid_charge_sales_card, Presence::defaulted),
      field("prepaid_charge_sales_cash", &R::prepaid_charge_sales_cash, Presence::defaulted),
      field("prepaid_use_excluded", &R::prepaid_use_excluded, Presence::defaulted),
      field("card_vendor_expected", &R::card_vendor_expected, Presence::optional_defaulted),
      field("online_card_sales", &R::online_card_sales, Presence::defaulted),
      field("manual_transfer_sales", &R::manual_transfer_sales, Presence::defaulted),
      field("manual_other_sales", &R::manual_other_sales, Presence::defaulted));
};

template <>
struct commands::RecordFields<hardware::printer::MonthlyReportDailyLine> {
  using R = hardware::printer::MonthlyReportDailyLine;
  static constexpr std::string_view name = "MonthlyReportDailyLine";
  static constexpr auto fields = std::make_tuple(field("date", &R::date, Presence::required),
                                                 field("total_sales", &R::total_sales, Presence::required),
                                                 field("order_count", &R::order_count, Presence::required));
};

template <>
struct commands::RecordFields<hardware::printer::MonthlyReportData> {
  using R = hardware::printer::MonthlyReportData;
  static constexpr std::string_view name = "MonthlyReportData";
  static constexpr auto fields = std::make_tuple(
      field("store_name", &R::store_name, Presence::optional_defaulted),
      field("store_branch", &R::store_branch, Presence::optional_defaulted),
      field("month", &R::month, Presence::required),
      field("printed_at", &R::printed_at, Presence::required),
      field("cashier", &R::cashier, Presence::optional_defaulted),
      field("total_sales", &R::total_sales, Presence::required),
      field("total_orders", &R::total_orders, Presence::required),
      field("cash_sales", &R::cash_sales, Presence::required),
      field("card_sales", &R::card_sales, Presence::required),
      field("easy_sales", &R::easy_sales, Presence::required),
      field("prepaid_sales", &R::prepaid_sales, Presence::defaulted),
      field("gifticon_sales", &R::gifticon_sales, Presence::defaulted),
      field("point_sales", &R::point_sales, Presence::defaulted),
      field("group_b2b_sales", &R::group_b2b_sales, Presence::defaulted),
      field("refund_amount", &R::refund_amount, Presence::required),
      field("refund_count", &R::refund_count, Presence::required),
      field("cancel_amount", &R::cancel_amount, Presence::defaulted),
      field("cancel_count", &R::cancel_count, Presence::defaulted),
      field("days", &R::days, Presence::required),
      field("gross_sales", &R::gross_sales, Presence::optional_defaulted),
      field("real_discount", &R::real_discount, Presence::optional_defaulted),
      field("net_sales", &R::net_sales, Presence::optional_defaulted),
      field("cash_refund", &R::cash_refund, Presence::defaulted),
      field("card_refund", &R::card_refund, Presence::defaulted),
      field("easy_refund", &R::easy_refund, Presence::defaulted),
      field("prepaid_refund", &R::prepaid_refund, Presence::defaulted),
      field("prepaid_topup_card", &R::prepaid_topup_card, Presence::defaulted),
      field("prepaid_topup_cash", &R::prepaid_topup_cash, Presence::defaulted),
      field("prepaid_charge_sales_card", &R::prepaid_charge_sales_card, Presence::defaulted),
      field("prepaid_charge_sales_cash", &R::prepaid_charge_sales_cash, Presence::defaulted),
      field("prepaid_use_excluded", &R::prepaid_use_excluded, Presence::defaulted),
      field("card_vendor_expected", &R::card_vendor_expected, Presence::optional_defaulted),
      field("online_card_sales", &R::online_card_sales, Presence::defaulted),
      field("manual_transfer_sales", &R::manual_transfer_sales, Presence::defaulted),
      field("manual_other_sales", &R::manual_other_sales, Presence::defaulted));
};
