#pragma once
// The printed documents: each builder turns one print record into one
// complete ESC/POS document (a byte string, text in EUC-KR) for 42-column
// paper. Every document begins with ESC @, holds no cut (the sender appends
// each printer's own) and ends with empty lines. Builders are pure and never
// fail; the ones that print the current time read it from the clock given.

#include <optional>
#include <string>
#include <string_view>

#include "hardware/printer/records/cash_receipt_slip.h"
#include "hardware/printer/records/closing_reports.h"
#include "hardware/printer/records/kitchen_ticket.h"
#include "hardware/printer/records/prepaid_history.h"
#include "hardware/printer/records/printer_config.h"
#include "hardware/printer/records/receipt.h"
#include "platform/clock.h"

namespace hardware::printer {

// The customer receipt of every kind, with its card and external slips. The
// clock gives the date line when the receipt has no printed_at, and the date
// of the footer number.
std::string build_receipt(const ReceiptData& receipt, const platform::Clock& clock);

// The daily closing report "[ 일일 마감 정산표 ]": the breakdown form when
// gross_sales and net_sales are both present, otherwise the summary form.
std::string build_daily_report(const DailyReportData& report);

// The monthly closing report "[ 월 마감 정산표 ]", in the same two forms.
std::string build_monthly_report(const MonthlyReportData& report);

// The kitchen ticket, its element sizes and separators after `layout`; the
// clock gives the time printed at its foot.
std::string build_kitchen_ticket(const KitchenTicketData& ticket, const KitchenTicketLayout& layout,
                                 const platform::Clock& clock);

// The pickup slip with the order number in the largest print; none as the
// store name prints the default name. The clock gives the printed date and time.
std::string build_order_number_slip(const std::optional<std::string>& store_name, std::string_view order_number,
                                    const platform::Clock& clock);

// The prepaid balance history of a period, as a table for one customer or a
// list for all customers.
std::string build_prepaid_history_report(const PrepaidHistoryReportData& report);

// The slip of a cash receipt issue or cancellation, first print or reprint.
std::string build_cash_receipt_slip(const CashReceiptSlipData& slip);

}  // namespace hardware::printer
