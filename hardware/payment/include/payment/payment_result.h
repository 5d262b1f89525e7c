#pragma once
// The answer of every payment command, whatever happened: an approval, a
// refusal by the terminal or the card company, or a failure to reach the
// agent. The web interface reads `success`, `error_code` and `message`.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "commands/record_reader.h"
#include "payment/agent.h"

namespace hardware::payment {

struct PaymentResult {
  bool success = false;
  std::optional<std::string> error_code;
  std::optional<std::string> approval_no;     // RS09
  std::optional<std::string> transaction_id;  // RS08
  std::optional<std::string> card_name;
  std::optional<std::string> card_no;  // RQ04, as the agent reports it
  std::string message;
  std::optional<std::string> transaction_date;  // RS07
  std::optional<std::string> easy_pay_brand;    // RS21
  std::optional<KiccResponse> raw_response;
};

// SUC "00" and RS04 "0000", both trimmed.
bool is_kicc_success(const KiccResponse& reply);

// The name shown for a simple payment brand code (RS21): "카카오페이" for
// "KC", ..., "간편결제" for any other non-empty code.
std::string_view easy_pay_brand_name(std::string_view code);

PaymentResult payment_result_from_success(KiccResponse reply, std::string message);
PaymentResult payment_result_from_failure(KiccResponse reply, std::string_view fallback_message);
// "EASYCARD_X: message" gives the code and the message; any other text is
// the message alone.
PaymentResult payment_result_from_error(std::string error);

// All ten keys in declaration order, absent fields as null: the answer.
std::string payment_result_json_text(const PaymentResult& result);
// The same keys and values as a generic value (keys sorted): what the
// transaction log and the refund recovery record receive.
nlohmann::json payment_result_value(const PaymentResult& result);

}  // namespace hardware::payment

template <>
struct commands::RecordFields<hardware::payment::PaymentResult> {
  using R = hardware::payment::PaymentResult;
  static constexpr std::string_view name = "PaymentResult";
  static constexpr auto fields = std::make_tuple(field("success", &R::success, Presence::required),
                                                 field("error_code", &R::error_code, Presence::optional),
                                                 field("approval_no", &R::approval_no, Presence::optional),
                                                 field("transaction_id", &R::transaction_id, Presence::optional),
                                                 field("card_name", &R::card_name, Presence::optional),
                                                 field("card_no", &R::card_no, Presence::optional),
                                                 field("message", &R::message, Presence::required),
                                                 field("transaction_date", &R::transaction_date, Presence::optional),
                                                 field("easy_pay_brand", &R::easy_pay_brand, Presence::optional),
                                                 field("raw_response", &R::raw_response, Presence::optional));
};
