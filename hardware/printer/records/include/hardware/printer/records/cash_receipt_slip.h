#pragma once
// The slip of a cash receipt issue or cancellation that the web interface
// sends for printing (argument `data` of the cash receipt slip command). Read
// with args.required<CashReceiptSlipData>("data"); never written back.

#include <cstdint>
#include <optional>
#include <string>

#include "commands/record_reader.h"

namespace hardware::printer {

struct CashReceiptSlipData {
  std::optional<std::string> store_name;
  std::optional<std::string> store_branch;
  std::optional<std::string> store_biz_number;
  std::optional<std::string> store_owner;
  std::optional<std::string> store_phone;
  std::optional<std::string> cashier;
  std::optional<std::string> pos_no;  // accepted, not printed
  std::optional<std::string> bill_no;  // accepted, not printed
  std::string kind;                    // exactly "cancel": a cancellation; anything else an issue
  bool reprint = false;
  std::uint32_t amount = 0;
  std::string purpose;  // exactly "01": proof of expense; anything else income deduction
  std::optional<std::string> approval_no;
  std::optional<std::string> transaction_id;
  std::optional<std::string> transaction_date;
  std::optional<std::string> identifier;
  std::optional<std::string> issued_at;
};

}  // namespace hardware::printer

template <>
struct commands::RecordFields<hardware::printer::CashReceiptSlipData> {
  using R = hardware::printer::CashReceiptSlipData;
  static constexpr std::string_view name = "CashReceiptSlipData";
  static constexpr auto fields =
      std::make_tuple(field("store_name", &R::store_name, Presence::optional_defaulted),
                      field("store_branch", &R::store_branch, Presence::optional_defaulted),
                      field("store_biz_number", &R::store_biz_number, Presence::optional_defaulted),
                      field("store_owner", &R::store_owner, Presence::optional_defaulted),
                      field("store_phone", &R::store_phone, Presence::optional_defaulted),
                      field("cashier", &R::cashier, Presence::optional_defaulted),
                      field("pos_no", &R::pos_no, Presence::optional_defaulted),
                      field("bill_no", &R::bill_no, Presence::optional_defaulted),
                      field("kind", &R::kind, Presence::required),
                      field("reprint", &R::reprint, Presence::defaulted),
                      field("amount", &R::amount, Presence::required),
                      field("purpose", &R::purpose, Presence::required),
                      field("approval_no", &R::approval_no, Presence::optional_defaulted),
                      field("transaction_id", &R::transaction_id, Presence::optional_defaulted),
                      field("transaction_date", &R::transaction_date, Presence::optional_defaulted),
                      field("identifier", &R::identifier, Presence::optional_defaulted),
                      field("issued_at", &R::issued_at, Presence::optional_defaulted));
};
