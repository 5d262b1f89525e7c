#pragma once
// The argument records of the payment commands and their readers. Each reads
// from an object of its keys (other keys ignored) or from an array of its
// fields in declaration order, with the argument reader's error texts.

#include <cstdint>
#include <optional>
#include <string>

#include "commands/value_reader.h"

namespace hardware::payment {

// The argument `request` of request_payment.
struct PaymentRequest {
  std::uint32_t amount = 0;
  std::string payment_method;  // "simple_pay" or "easy": a simple payment; anything else: a card
  std::optional<std::uint32_t> installment;
};

// The optional argument `naverpayConnect` of request_simple_payment.
struct NaverpayConnectIdentifiers {
  std::string merchant_id;  // "merchantId"
  std::string terminal_id;  // "terminalId"
};

}  // namespace hardware::payment

namespace commands {

template <>
struct ValueReader<hardware::payment::PaymentRequest> {
  static hardware::payment::PaymentRequest read(const Json& value);
};

template <>
struct ValueReader<hardware::payment::NaverpayConnectIdentifiers> {
  static hardware::payment::NaverpayConnectIdentifiers read(const Json& value);
};

}  // namespace commands
