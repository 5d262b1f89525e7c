// The native command interface as the web interface knows it: every command
// name, how it runs, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "app_core/assembly.h"

namespace {

using commands::Mode;

// Spawned commands either await their body on a worker or hand their work to
// the blocking pool; both answer later, so both count as spawned here.
bool runs_inside_the_call(Mode mode) { return mode == Mode::synchronous; }

TEST(CommandTable, HoldsExactlyTheFiftySixCommandsWithTheirModes) {
  const std::map<std::string, bool> expected_inside_the_call = {
      // synchronous (34)
      {"speak_korean", true}, {"get_local_lan_ip", true}, {"remote_support_enabled", true},
      {"init_printer", true}, {"check_printer", true}, {"set_printer_config", true},
      {"set_printer_enabled", true}, {"set_printer_cut_mode", true}, {"auto_detect_printer", true},
      {"list_serial_ports", true}, {"probe_printer", true}, {"get_kitchen_ticket_layout", true},
      {"set_kitchen_ticket_layout", true}, {"print_receipt", true}, {"print_test_page", true},
      {"print_kitchen_ticket", true}, {"print_kitchen_ticket_sample", true}, {"print_order_ticket", true},
      {"print_daily_report", true}, {"print_monthly_report", true}, {"print_prepaid_history", true},
      {"print_cash_receipt_slip", true}, {"open_cash_drawer", true}, {"append_print_trace", true},
      {"kicc_start_ezcardca", true}, {"kicc_kill_ezcardca", true}, {"kicc_kill_ezmsr", true},
      {"kicc_check_processes", true}, {"terminal_wal_load", true}, {"terminal_wal_write", true},
      {"terminal_wal_clear", true}, {"npay_journal_approve", true}, {"npay_checkpoint_configure", true},
      {"npay_connect_readiness", true},
      // spawned (22)
      {"collect_system_info", false}, {"dt_pos_exchange", false}, {"remote_support_request", false},
      {"check_payment_module", false}, {"request_payment", false}, {"request_simple_payment", false},
      {"cancel_payment", false}, {"request_cash_receipt", false}, {"cancel_cash_receipt", false},
      {"resend_last_transaction", false}, {"request_identifier_input", false}, {"terminal_incident_put", false},
      {"terminal_incident_list", false}, {"terminal_incident_acknowledge", false},
      {"npay_checkpoint_enrollment_status", false}, {"npay_checkpoint_enrollment_preview", false},
      {"npay_checkpoint_enrollment_confirm", false}, {"npay_checkpoint_enroll", false},
      {"npay_journal_begin", false}, {"npay_journal_begin_cancel", false}, {"npay_journal_mark_unknown", false},
      {"npay_journal_original", false},
  };
  ASSERT_EQ(expected_inside_the_call.size(), 56u);

  auto app = app_core::assemble_application({});
  std::map<std::string, bool> registered;
  for (const auto* entry : app->commands().entries()) registered[entry->name] = runs_inside_the_call(entry->mode);
  EXPECT_EQ(registered, expected_inside_the_call);

  // Names by length, as the dispatcher compares them: 12 to 34 bytes, none of
  // length 26, 28, 30, 31 or 32, at most eight of one length.
  std::map<std::size_t, int> by_length;
  for (const auto& [name, inside] : registered) ++by_length[name.size()];
  EXPECT_EQ(by_length.begin()->first, 12u);
  EXPECT_EQ(by_length.rbegin()->first, 34u);
  for (std::size_t missing : {26u, 28u, 30u, 31u, 32u}) EXPECT_EQ(by_length.count(missing), 0u) << missing;
  for (const auto& [length, count] : by_length) EXPECT_LE(count, 8) << length;
  const std::map<std::size_t, int> expected_lengths = {{12, 2}, {13, 3}, {14, 1}, {15, 4}, {16, 2}, {17, 2},
                                                       {18, 8}, {19, 5}, {20, 7}, {21, 3}, {22, 6}, {23, 2},
                                                       {24, 1}, {25, 5}, {27, 1}, {29, 1}, {33, 1}, {34, 2}};
  EXPECT_EQ(by_length, expected_lengths);
}

}  // namespace
