/*
 * Builds the agent's requests for approvals, cancellations, cash receipts and identifier input,
 * each as a list of slot numbers and texts handed to build_kicc_request. Texts from outside pass
 * through as_given so that their percent signs survive the agent's decoding, and dates are cut by
 * approval_date first. The checks at the end are not called by the builders: a caller has to run
 * them on barcodes, identifiers and other slot texts beforehand, since as_given leaves "^" as it
 * is.
 */
#include "payment/requests.h"

#include "cp949/cp949.h"
#include "percent_encoding.h"

namespace hardware::payment {
namespace {

constexpr std::string_view kNoCardholder = "NNNNNNNN";
constexpr std::string_view kEasyPayExtra = "FRNM=SICL#";

std::string upper_hex(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) append_hex_byte(out, static_cast<unsigned char>(c));
  return out;
}

// Pads but never cuts: 0 gives "00", 3 gives "03", 12 stays "12".
std::string two_digits_at_least(std::uint32_t value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

// UTF-8 continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// An outside text (a scanned code, an approval number, an identifier) as its
// slot holds it. The agent decodes percent escapes in the whole request
// before it splits it at "^", so a "%" of the text goes as "%25": "%5E" in a
// scanned code reaches the agent as "%5E", never as a slot separator. (The
// prompt is the one text sent escaped on purpose, for the agent to decode.)
std::string as_given(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '%') {
      append_percent_escape(out, static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// No installment is sent as "00", the same as an installment of 0.
KiccRequest build_card_approval_request(std::uint32_t amount, std::optional<std::uint32_t> installment) {
  return build_kicc_request(
      {{0, "D1"}, {2, std::to_string(amount)}, {3, two_digits_at_least(installment.value_or(0))}, {11, "90"}, {12, "A"}});
}

KiccRequest build_easy_pay_request(std::uint32_t amount, std::optional<std::string_view> barcode,
                                   const std::optional<NaverpayConnectIdentifiers>& connect) {
  // Each entry ends in "#", so the connect pair can simply be appended. Identifiers M and T add
  // "NPAY_CONNECT_MERCHANT_ID=M#NPAY_CONNECT_TERMINAL_ID=T#". They go in unescaped and so must
  // have passed are_valid_connect_identifiers, which admits no "#", "%" or "^".
  std::string extra(kEasyPayExtra);
  if (connect) {
    extra += "NPAY_CONNECT_MERCHANT_ID=" + connect->merchant_id + "#NPAY_CONNECT_TERMINAL_ID=" + connect->terminal_id +
             "#";
  }
  // The leading "B" is part of the text that is turned into hex, so "hQVDUFY..." becomes
  // "$4268515644...", while a plain code "12%5E" becomes "B12%255E". Without a barcode the slot
  // stays empty and slot 11 changes from "20" to "30".
  std::string barcode_field;
  if (barcode) {
    // An EMV consumer-presented QR code (base64 that begins so) goes as hex.
    barcode_field = barcode->starts_with("hQVDUFY") ? "$" + upper_hex("B" + std::string(*barcode))
                                                    : "B" + as_given(*barcode);
  }
  return build_kicc_request({{0, "D1"},
                             {2, std::to_string(amount)},
                             {3, "00"},
                             {9, std::string(kNoCardholder)},
                             {11, barcode ? "20" : "30"},
                             {12, "A"},
                             {17, extra},
                             {21, barcode_field}});
}

// The date is cut before it is escaped; the other way round, an added escape would shift the
// six-byte cut.
KiccRequest build_card_cancel_request(std::string_view approval_no, std::string_view transaction_date,
                                      std::uint32_t amount) {
  return build_kicc_request({{0, "D4"},
                             {2, std::to_string(amount)},
                             {3, "00"},
                             {4, as_given(approval_date(transaction_date))},
                             {5, as_given(approval_no)},
                             {11, "30"},
                             {12, "A"}});
}

// Differs from the card cancellation by slots 9, 17 and 19, the last of which carries the
// transaction id.
KiccRequest build_easy_pay_cancel_request(std::string_view approval_no, std::string_view transaction_id,
                                          std::string_view transaction_date, std::uint32_t amount) {
  return build_kicc_request({{0, "D4"},
                             {2, std::to_string(amount)},
                             {3, "00"},
                             {4, as_given(approval_date(transaction_date))},
                             {5, as_given(approval_no)},
                             {9, std::string(kNoCardholder)},
                             {11, "30"},
                             {12, "A"},
                             {17, std::string(kEasyPayExtra)},
                             {19, as_given(transaction_id)}});
}

// Only a purpose of exactly "01" is passed on; a missing or different one becomes "00".
KiccRequest build_cash_receipt_request(std::uint32_t amount, const std::optional<std::string>& purpose) {
  return build_kicc_request(
      {{0, "B1"}, {1, purpose == "01" ? "01" : "00"}, {2, std::to_string(amount)}, {11, "30"}, {12, "A"}});
}

// A voluntary cancellation ignores the purpose and the identifier: slot 1 is "00" and slot 26
// empty whatever they hold.
KiccRequest build_cash_receipt_cancel_request(const CashReceiptCancellation& c) {
  const bool voluntary = c.mode == "voluntary";
  // An absent reason equals none of these, so the dereference below happens only when there is a
  // value. Anything else is sent as "1".
  const bool known_reason = c.reason == "1" || c.reason == "2" || c.reason == "3";
  return build_kicc_request({{0, voluntary ? "B4" : "B2"},
                             {1, !voluntary && c.purpose == "01" ? "01" : "00"},
                             {2, std::to_string(c.amount)},
                             {3, known_reason ? *c.reason : "1"},
                             {4, as_given(approval_date(c.transaction_date))},
                             {5, as_given(c.approval_no)},
                             {9, std::string(kNoCardholder)},
                             {11, "30"},
                             {12, "A"},
                             {26, voluntary ? "" : as_given(c.identifier.value_or(""))}});
}

KiccRequest build_identifier_input_request(std::string_view prompt, std::uint32_t timeout_sec) {
  return build_kicc_request(
      {{0, "CR"}, {1, "C3"}, {5, std::to_string(timeout_sec)}, {6, encode_kicc_text(prompt)}, {7, "true"}});
}

// Converts to CP949 first and then escapes byte by byte, so one Korean character gives two
// escapes: "가" becomes "%B0%A1". Letters, digits and "-._~" that come out as single bytes stay as
// they are.
std::string encode_kicc_text(std::string_view text) {
  std::string out;
  for (const char c : cp949::encode(text)) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += c;
    } else {
      append_percent_escape(out, byte);
    }
  }
  return out;
}

// Keeps the first six bytes: "240517103000" gives "240517". A text of six bytes or fewer comes
// back whole, and so does one where the cut would fall inside a UTF-8 character.
std::string approval_date(std::string_view transaction_date) {
  if (transaction_date.size() <= 6 || is_continuation(transaction_date[6])) return std::string(transaction_date);
  return std::string(transaction_date.substr(0, 6));
}

// Accepts 8 to 512 bytes of printable ASCII without spaces. "^" is refused because it separates
// slots; "%" is allowed, as as_given escapes it.
bool is_valid_payment_barcode(std::string_view barcode) {
  if (barcode.size() < 8 || barcode.size() > 512) return false;
  for (const char c : barcode) {
    // Bytes above 0x7F fail either way: as negative values where char is signed, as too large
    // where it is not.
    if (c < 0x21 || c > 0x7E || c == '^') return false;
  }
  return true;
}

// One to 64 ASCII letters, digits, "-", "." or "_".
bool is_valid_connect_identifier(std::string_view identifier) {
  if (identifier.empty() || identifier.size() > 64) return false;
  for (const char c : identifier) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

bool are_valid_connect_identifiers(const NaverpayConnectIdentifiers& ids) {
  return is_valid_connect_identifier(ids.merchant_id) && is_valid_connect_identifier(ids.terminal_id);
}

// Refuses only the slot separator and ASCII control characters; an empty text, spaces, "%" and
// Korean text pass.
bool is_safe_slot_text(std::string_view text) {
  for (const char c : text) {
    // Compared as unsigned, since with a signed char the bytes of Korean text would be negative
    // and count as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '^' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace hardware::payment
