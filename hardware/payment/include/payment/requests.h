#pragma once
// The request texts of each terminal operation, and the checks on the
// outside texts that go into them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "payment/agent.h"
#include "payment/records.h"

namespace hardware::payment {

// Asks the agent to report its last transaction again.
inline constexpr std::string_view kResendLastRequest = "LA^";

// "D1": a card approval; instalment months at least two digits ("00" for none).
KiccRequest build_card_approval_request(std::uint32_t amount, std::optional<std::uint32_t> installment);

// "D1": a simple payment approval, of a scanned barcode when one is given,
// for a Naver Pay connect merchant and terminal when they are given.
KiccRequest build_easy_pay_request(std::uint32_t amount, std::optional<std::string_view> barcode,
                                   const std::optional<NaverpayConnectIdentifiers>& connect);

// "D4": the cancellation of a card payment.
KiccRequest build_card_cancel_request(std::string_view approval_no, std::string_view transaction_date,
                                      std::uint32_t amount);
// "D4": the cancellation of a simple payment, which names its transaction.
KiccRequest build_easy_pay_cancel_request(std::string_view approval_no, std::string_view transaction_id,
                                          std::string_view transaction_date, std::uint32_t amount);

// "B1": a cash receipt; purpose "01" proof of expense, anything else "00".
KiccRequest build_cash_receipt_request(std::uint32_t amount, const std::optional<std::string>& purpose);

struct CashReceiptCancellation {
  std::string approval_no;
  std::string transaction_date;
  std::uint32_t amount = 0;
  std::optional<std::string> reason;      // "1", "2" or "3"; anything else "1"
  std::optional<std::string> purpose;     // "01" or "00"
  std::optional<std::string> identifier;  // the customer identifier of the issue
  std::optional<std::string> mode;        // "voluntary" or regular
};
// "B2" (regular) or "B4" (voluntary): the cancellation of a cash receipt.
KiccRequest build_cash_receipt_cancel_request(const CashReceiptCancellation& cancellation);

// "CR": asks the terminal's keypad for an identifier.
KiccRequest build_identifier_input_request(std::string_view prompt, std::uint32_t timeout_sec);

// The prompt as the terminal reads it: EUC-KR bytes (numeric character
// references for what EUC-KR lacks), unreserved ASCII kept, all else %XX.
std::string encode_kicc_text(std::string_view text);

// The first six bytes of a transaction date, or the whole text when it is
// shorter or when six bytes would cut a character in two.
std::string approval_date(std::string_view transaction_date);

// 8 to 512 bytes of printable ASCII without "^".
bool is_valid_payment_barcode(std::string_view barcode);
// 1 to 64 bytes of A-Z, a-z, 0-9, "-", "." and "_".
bool is_valid_connect_identifier(std::string_view identifier);
bool are_valid_connect_identifiers(const NaverpayConnectIdentifiers& ids);

// A text that the web interface passes into a request slot: "^" would move
// the slots after it and a control character would be dropped or changed on
// the way, so neither may stand in it.
bool is_safe_slot_text(std::string_view text);

inline constexpr std::string_view kInvalidBarcodeText =
    "EASYCARD_INVALID_BARCODE: 결제 바코드를 읽지 못했습니다. 다시 스캔해 주세요.";
inline constexpr std::string_view kInvalidConnectIdentifiersText =
    "EASYCARD_INVALID_CONNECT_IDENTIFIERS: 네이버페이 커넥트 식별자 형식이 올바르지 않습니다.";
// The longest approval number a cancellation sends: the terminal gives 8 to
// 12 digits, and the web interface keeps at most 64 characters of one.
inline constexpr std::size_t kMaxApprovalNoBytes = 64;
inline constexpr std::string_view kInvalidApprovalNoText =
    "EASYCARD_INVALID_APPROVAL_NO: 승인번호가 너무 깁니다. 원거래 승인번호를 확인해 주세요.";
inline constexpr std::string_view kUnsafeSlotText =
    "EASYCARD_INVALID_REQUEST_TEXT: 단말 요청에 쓸 수 없는 문자(^ 또는 제어 문자)가 들어 있습니다.";

}  // namespace hardware::payment
