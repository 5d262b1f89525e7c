#pragma once
// The terminal commands of the web interface: payments, cancellations, cash
// receipts, resending and identifier entry. Each runs one exchange with the
// agent, writes one line to the transaction log and answers with a record;
// nothing the terminal or the commands' own checks find rejects a call.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "commands/application.h"
#include "commands/command_table.h"
#include "payment/agent.h"
#include "payment/payment_result.h"
#include "payment/records.h"
#include "payment/requests.h"

namespace hardware::payment {

// ---- the refund recovery record ----

// What a card cancellation that belongs to a recorded refund hands to the
// refund recovery record, after the exchange and before its log line.
struct RefundTerminalResult {
  std::string recovery_operation_id;
  std::string recovery_effect_id;
  std::string approval_no;
  std::string transaction_id;
  std::string transaction_date;  // as received, not cut to the approval date
  std::uint32_t amount = 0;
  std::string payment_method;  // "credit" when the call named none
  nlohmann::json result;       // the PaymentResult as a generic value
};

// Managed state: the refund recovery record's update, placed by the
// assembly. A failure there is written to standard error and never changes
// the cancellation's answer.
struct RefundRecoveryRecorder {
  std::function<platform::Result<void>(commands::Application&, RefundTerminalResult)> persist;
};

// ---- commands ----

asio::awaitable<PaymentResult> request_payment(commands::Application& app, PaymentRequest request);
asio::awaitable<PaymentResult> request_simple_payment(commands::Application& app, std::uint32_t amount,
                                                      std::string barcode,
                                                      std::optional<NaverpayConnectIdentifiers> connect);
asio::awaitable<PaymentResult> resend_last_transaction(commands::Application& app);

struct PaymentCancellation {
  std::string approval_no;
  std::string transaction_id;
  std::string transaction_date;
  std::uint32_t amount = 0;
  std::optional<std::string> payment_method;
  std::optional<std::string> recovery_operation_id;
  std::optional<std::string> recovery_effect_id;
};
asio::awaitable<PaymentResult> cancel_payment(commands::Application& app, PaymentCancellation cancellation);

asio::awaitable<PaymentResult> request_cash_receipt(commands::Application& app, std::uint32_t amount,
                                                    std::string purpose);
asio::awaitable<PaymentResult> cancel_cash_receipt(commands::Application& app, CashReceiptCancellation cancellation);

struct IdentifierInputResult {
  bool success = false;
  std::optional<std::string> identifier;
  std::string message;
  std::optional<KiccResponse> raw_response;
};
asio::awaitable<IdentifierInputResult> request_identifier_input(commands::Application& app,
                                                                std::optional<std::string> prompt,
                                                                std::optional<std::uint32_t> timeout_sec);

// Registers the eleven commands of the terminal link and kicc_check_processes.
void register_payment_commands(commands::CommandTable& table);

}  // namespace hardware::payment

template <>
struct commands::RecordFields<hardware::payment::IdentifierInputResult> {
  using R = hardware::payment::IdentifierInputResult;
  static constexpr std::string_view name = "IdentifierInputResult";
  static constexpr auto fields = std::make_tuple(field("success", &R::success, Presence::required),
                                                 field("identifier", &R::identifier, Presence::optional),
                                                 field("message", &R::message, Presence::required),
                                                 field("raw_response", &R::raw_response, Presence::optional));
};
