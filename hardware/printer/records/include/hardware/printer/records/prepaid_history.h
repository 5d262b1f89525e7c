#pragma once
// The prepaid balance history that the web interface sends for printing
// (argument `data` of the prepaid history command). Read with
// args.required<PrepaidHistoryReportData>("data"); never written back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/record_reader.h"

namespace hardware::printer {

// One transaction. Both amounts carry their sign: amount is negative for uses
// and manual deductions, and a balance below zero must print with its minus
// sign too (magnitude() in won.h gives the digits of either safely).
struct PrepaidHistoryReportRow {
  std::string datetime;
  std::string type_label;
  std::int64_t amount = 0;
  std::int64_t balance_after = 0;
  std::string user_name;
  std::string user_phone;
  std::string reason;
};

// Totals of the period as magnitudes; the report gives each its fixed sign.
struct PrepaidHistoryReportSummary {
  std::uint32_t charge = 0;
  std::uint32_t use_amount = 0;
  std::uint32_t manual_add = 0;
  std::uint32_t manual_deduct = 0;
  std::uint32_t refund = 0;
};

struct PrepaidHistoryReportData {
  std::optional<std::string> store_name;
  std::optional<std::string> store_branch;
  std::string start_date;
  std::string end_date;
  std::optional<std::string> customer_label;  // none: all customers
  bool single_customer = false;
  std::string printed_at;
  std::optional<std::string> cashier;
  std::uint32_t total_count = 0;  // transactions in all; may exceed rows
  std::vector<PrepaidHistoryReportRow> rows;
  PrepaidHistoryReportSummary summary;
};

// How many transactions the history holds beyond the rows sent: total_count -
// the number of rows, 0 when rows are as many or more.
std::uint32_t rows_left_out(const PrepaidHistoryReportData& report);

}  // namespace hardware::printer

template <>
struct commands::RecordFields<hardware::printer::PrepaidHistoryReportRow> {
  using R = hardware::printer::PrepaidHistoryReportRow;
  static constexpr std::string_view name = "PrepaidHistoryReportRow";
  static constexpr auto fields = std::make_tuple(field("datetime", &R::datetime, Presence::required),
                                                 field("type_label", &R::type_label, Presence::required),
                                                 field("amount", &R::amount, Presence::required),
                                                 field("balance_after", &R::balance_after, Presence::required),
                                                 field("user_name", &R::user_name, Presence::defaulted),
                                                 field("user_phone", &R::user_phone, Presence::defaulted),
                                                 field("reason", &R::reason, Presence::defaulted));
};

template <>
struct commands::RecordFields<hardware::printer::PrepaidHistoryReportSummary> {
  using R = hardware::printer::PrepaidHistoryReportSummary;
  static constexpr std::string_view name = "PrepaidHistoryReportSummary";
  static constexpr auto fields = std::make_tuple(field("charge", &R::charge, Presence::defaulted),
                                                 field("use_amount", &R::use_amount, Presence::defaulted),
                                                 field("manual_add", &R::manual_add, Presence::defaulted),
                                                 field("manual_deduct", &R::manual_deduct, Presence::defaulted),
                                                 field("refund", &R::refund, Presence::defaulted));
};

template <>
struct commands::RecordFields<hardware::printer::PrepaidHistoryReportData> {
  using R = hardware::printer::PrepaidHistoryReportData;
  static constexpr std::string_view name = "PrepaidHistoryReportData";
  static constexpr auto fields =
      std::make_tuple(field("store_name", &R::store_name, Presence::optional_defaulted),
                      field("store_branch", &R::store_branch, Presence::optional_defaulted),
                      field("start_date", &R::start_date, Presence::required),
                      field("end_date", &R::end_date, Presence::required),
                      field("customer_label", &R::customer_label, Presence::optional_defaulted),
                      field("single_customer", &R::single_customer, Presence::defaulted),
                      field("printed_at", &R::printed_at, Presence::required),
                      field("cashier", &R::cashier, Presence::optional_defaulted),
                      field("total_count", &R::total_count, Presence::defaulted),
                      field("rows", &R::rows, Presence::defaulted),
                      field("summary", &R::summary, Presence::required));
};
