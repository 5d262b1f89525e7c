#pragma once
// The payment operation journals: the terminal operation journal (one live
// record per scope of the web interface's payment operations), the terminal
// incident journal (payment evidence waiting for headquarters), and the
// refund recovery step that a card cancellation runs.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/application.h"
#include "platform/result.h"

namespace hardware::terminal_wal {

// Writes one line of the card transaction log, which records every journal
// record that is quarantined. The payment module owns that log; the assembly
// places its writer in the managed state.
struct TransactionLogWriter {
  std::function<void(commands::Application& app, std::string_view kind, std::string_view payment_method,
                     std::uint32_t amount, nlohmann::json entry)>
      append;
};

// terminal_wal_load, terminal_wal_write, terminal_wal_clear,
// terminal_incident_put, terminal_incident_list, terminal_incident_acknowledge.
void register_terminal_wal_commands(commands::CommandTable& table);

// Records the outcome of a card cancellation in the refund outbox (the live
// record of the scope "refund"): the effect `recovery_effect_id` of the job
// `recovery_operation_id` must be an active card cancellation ("card_d4",
// "dispatching") of exactly this approval, transaction, date, amount and
// payment method ("credit" when the cancellation named none).
// `cancellation_result` is the cancellation's PaymentResult as JSON.
platform::Result<void> persist_refund_terminal_result(commands::Application& app,
                                                      const std::string& recovery_operation_id,
                                                      const std::string& recovery_effect_id,
                                                      const std::string& approval_no,
                                                      const std::string& transaction_id,
                                                      const std::string& transaction_date, std::uint32_t amount,
                                                      const std::string& payment_method,
                                                      const nlohmann::json& cancellation_result);

}  // namespace hardware::terminal_wal
