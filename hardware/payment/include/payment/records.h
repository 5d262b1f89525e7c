#pragma once
// The argument records of the payment commands, read by the shared record
// reader: from an object of their keys (other keys ignored) or from an array
// of their fields in declaration order.

#include <cstdint>
#include <optional>
#include <string>

#include "commands/record_reader.h"

namespace hardware::payment {

// The argument `request` of request_payment.
struct PaymentRequest {
  std::uint32_t amount = 0;
  std::string payment_method;  // "simple_pay" or "easy": a simple payment; anything else: a card
  std::optional<std::uint32_t> installment;
};

// The optional argument `naverpayConnect` of request_simple_payment.
struct NaverpayConnectIdentifiers {
  std::string merchant_id;
  std::string terminal_id;
};

}  // namespace hardware::payment

template <>
struct commands::RecordFields<hardware::payment::PaymentRequest> {
  using R = hardware::payment::PaymentRequest;
  static constexpr std::string_view name = "PaymentRequest";
  static constexpr auto fields = std::make_tuple(field("amount", &R::amount, Presence::required),
                                                 field("payment_method", &R::payment_method, Presence::required),
                                                 field("installment", &R::installment, Presence::optional));
};

template <>
struct commands::RecordFields<hardware::payment::NaverpayConnectIdentifiers> {
  using R = hardware::payment::NaverpayConnectIdentifiers;
  static constexpr std::string_view name = "NaverpayConnectIdentifiers";
  static constexpr auto fields = std::make_tuple(field("merchantId", &R::merchant_id, Presence::required),
                                                 field("terminalId", &R::terminal_id, Presence::required));
};
