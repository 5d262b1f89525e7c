#pragma once
// The printer commands of the web interface, beside check_printer,
// list_serial_ports and append_print_trace (printers/printer_commands.h).
// All run to completion on the calling thread.

#include "commands/command_table.h"

namespace hardware::printer {

// init_printer, set_printer_config, set_printer_enabled, set_printer_cut_mode,
// get_kitchen_ticket_layout, set_kitchen_ticket_layout, probe_printer and
// auto_detect_printer. They answer a status, a layout or a text; only
// probe_printer fails.
void register_printer_setup_commands(commands::CommandTable& table);

// print_receipt, print_test_page, print_daily_report, print_monthly_report,
// print_kitchen_ticket, print_kitchen_ticket_sample, print_order_ticket,
// print_prepaid_history, print_cash_receipt_slip and open_cash_drawer. Each
// answers the print dispatcher's text, or its skip text when printing is
// switched off here (a kitchen ticket is refused with "PRINTER_DISABLED: ...").
void register_print_commands(commands::CommandTable& table);

}  // namespace hardware::printer
