/*
 * Turns the outcome of an agent request into a PaymentResult, and that record into JSON. A reply
 * goes through payment_result_from_success or payment_result_from_failure; an error that is only
 * text goes through payment_result_from_error. is_kicc_success tells the two kinds of reply apart,
 * but neither builder calls it, so the caller has to choose. The success path copies reply fields
 * untouched, while the failure path trims the codes and the message before it looks at them.
 */
#include "payment/payment_result.h"

#include <array>
#include <utility>

#include "platform/text.h"

namespace hardware::payment {
namespace {

// Keeps a missing field (nullopt, null in the JSON) apart from one that is present but empty.
std::optional<std::string> field(const KiccResponse& reply, const char* name) {
  const auto it = reply.find(name);
  if (it == reply.end()) return std::nullopt;
  return it->second;
}

// The field trimmed, or empty when missing.
std::string trimmed_field(const KiccResponse& reply, const char* name) {
  const auto it = reply.find(name);
  return it == reply.end() ? std::string() : platform::trim_unicode_space(it->second);
}

constexpr std::string_view kDeclined8760Text =
    "간편결제 승인기관에서 결제코드를 승인하지 않았습니다. 취소 후 다시 스캔해 주세요. 계속 거절되면 단말 로그를 "
    "확인해 주세요. (응답코드 8760)";

}  // namespace

// After trimming, both codes must match in full: SUC " 00" with RS04 "0000 " passes, SUC "0" or an
// empty RS04 does not.
bool is_kicc_success(const KiccResponse& reply) {
  return reply.contains("SUC") && reply.contains("RS04") && trimmed_field(reply, "SUC") == "00" &&
         trimmed_field(reply, "RS04") == "0000";
}

// The match is exact and case-sensitive, so "kc" and "KCX" get the general name at the end. The
// views returned point at string literals and stay valid after the call.
std::string_view easy_pay_brand_name(std::string_view code) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> brands{{
      {"KC", "카카오페이"},
      {"KM", "카카오머니"},
      {"SS", "SSG페이"},
      {"SM", "SSG머니"},
      {"AP", "알리페이"},
      {"WP", "위챗페이"},
      {"ZP", "제로페이"},
      {"AC", "앱카드"},
      {"BQ", "BC QR"},
      {"NO", "네이버페이"},
      {"NC", "네이버페이"},
  }};
  for (const auto& [brand, name] : brands) {
    if (brand == code) return name;
  }
  return "간편결제";
}

PaymentResult payment_result_from_success(KiccResponse reply, std::string message) {
  PaymentResult r;
  r.success = true;
  r.approval_no = field(reply, "RS09");
  r.transaction_id = field(reply, "RS08");
  r.card_no = field(reply, "RQ04");
  r.transaction_date = field(reply, "RS07");
  r.easy_pay_brand = field(reply, "RS21");
  // Presence decides, not content: an empty RS12 still wins over a filled RS14. The brand name is
  // used only when both are missing and RS21 is not empty.
  if (auto rs12 = field(reply, "RS12")) {
    r.card_name = std::move(rs12);
  } else if (auto rs14 = field(reply, "RS14")) {
    r.card_name = std::move(rs14);
  } else if (r.easy_pay_brand && !r.easy_pay_brand->empty()) {
    r.card_name = std::string(easy_pay_brand_name(*r.easy_pay_brand));
  }
  r.message = std::move(message);
  // The reply is moved last because the lookups above still read it.
  r.raw_response = std::move(reply);
  return r;
}

PaymentResult payment_result_from_failure(KiccResponse reply, std::string_view fallback_message) {
  std::string code;
  // The first code that reports something other than success wins, in the order SUC, RS04, RS02:
  // SUC "00" with RS04 "8760" gives "8760". RS02 counts only at exactly four bytes, so "12" is
  // ignored and "3101" is taken.
  if (const auto suc = trimmed_field(reply, "SUC"); !suc.empty() && suc != "00") {
    code = suc;
  } else if (const auto rs04 = trimmed_field(reply, "RS04"); !rs04.empty() && rs04 != "0000") {
    code = rs04;
  } else if (const auto rs02 = trimmed_field(reply, "RS02"); rs02.size() == 4 && rs02 != "0000") {
    code = rs02;
  }
  PaymentResult r;
  // The reply's own MSG goes before the fixed 8760 text and the fallback; one made of spaces trims
  // to empty and is passed over.
  if (const auto msg = trimmed_field(reply, "MSG"); !msg.empty()) {
    r.message = msg;
  } else if (code == "8760") {
    r.message = std::string(kDeclined8760Text);
  } else if (!code.empty()) {
    r.message = std::string(fallback_message) + " (응답코드 " + code + ")";
  } else {
    r.message = std::string(fallback_message);
  }
  // Moved only now, since the message above is built from it. Without a code, error_code stays
  // unset.
  if (!code.empty()) r.error_code = std::move(code);
  r.raw_response = std::move(reply);
  return r;
}

PaymentResult payment_result_from_error(std::string error) {
  PaymentResult r;
  // Only the first colon splits, and only when the trimmed part before it starts with EASYCARD_: "
  // EASYCARD_X : y " gives code "EASYCARD_X" and message "y". Other texts, with or without a
  // colon, become the message whole.
  if (const auto colon = error.find(':'); colon != std::string::npos) {
    std::string code = platform::trim_unicode_space(std::string_view(error).substr(0, colon));
    if (code.starts_with("EASYCARD_")) {
      r.error_code = std::move(code);
      r.message = platform::trim_unicode_space(std::string_view(error).substr(colon + 1));
      return r;
    }
  }
  r.message = std::move(error);
  return r;
}

std::string payment_result_json_text(const PaymentResult& result) { return commands::record_json_text(result); }

nlohmann::json payment_result_value(const PaymentResult& result) { return commands::record_json_value(result); }

}  // namespace hardware::payment
