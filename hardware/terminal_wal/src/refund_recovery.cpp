/*
 * Takes the card terminal's answer to a refund's cancellation and records it in the stored refund
 * outbox. The entry point at the end bundles the request and runs load, checks, decision and write
 * in one journal callback. The checks walk from the outbox to the job, its effect and the card
 * data, and return at the first mismatch, before a member is changed. The decision has three ends:
 * succeeded, rejected when the cancellation was not sent or was declined, and ambiguous otherwise.
 * An effect must be in state "dispatching", so a recorded cancellation cannot be recorded a second
 * time.
 */
#include "refund_recovery.h"

#include "operation_journal.h"
#include "platform/text.h"
#include "terminal_wal/terminal_wal.h"

namespace hardware::terminal_wal {
namespace {

using nlohmann::json;
using platform::error;

// Stands in the outbox's own "operationId". The jobs inside have a member of the same name, which
// holds the recovery operation's id instead.
constexpr std::string_view kOutboxIdentity = "refund-recovery-outbox-v1";
constexpr std::size_t kMaxErrorCodeCharacters = 120;

// A trimmed text member; the empty text when missing or not a text.
std::string trimmed_text(const json& object, std::string_view key) {
  if (!object.is_object()) return "";
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return "";
  return platform::trim_unicode_space(it->get_ref<const std::string&>());
}

// Compares exact bytes without trimming, unlike trimmed_text, so "12345678 " does not equal
// "12345678". A missing member, a null or a number counts as unequal.
bool is_text_equal(const json& object, std::string_view key, std::string_view expected) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

// The first element that is an object whose `key` is the text `id`.
json* find_by_id(json& array, std::string_view key, std::string_view id) {
  // The returned pointer leads into `array` and holds as long as no element is added or removed.
  // When an id occurs twice, the later element is not looked at.
  for (auto& element : array) {
    if (element.is_object() && is_text_equal(element, key, id)) return &element;
  }
  return nullptr;
}

// A whole number equal to `amount`: 15000.0, -1 or "15000" never match.
bool is_amount(const json& value, std::uint32_t amount) {
  // The JSON library keeps a parsed non-negative number as unsigned but one built from an int as
  // signed, so both forms need a test. Both sides are widened to 64 bits, so a large `amount`
  // cannot turn negative and match -1.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() == amount;
  return value.is_number_integer() && value.get<std::int64_t>() == static_cast<std::int64_t>(amount);
}

const json& raw_response_of(const json& result) {
  // A shared null value, so that a reference can be returned when there is no raw response.
  // Otherwise the reference leads into `result`, which must outlive it.
  static const json none;
  if (!result.is_object()) return none;
  const auto it = result.find("raw_response");
  return it == result.end() ? none : *it;
}

// Codes of a cancellation that never left for the terminal: outside the
// desktop shell, another request holding the terminal, no connection to the
// agent, no HTTP client, or a text the command refused before sending (every
// "EASYCARD_INVALID_" code is such a refusal).
bool is_never_sent_code(std::string_view code) {
  // Codes such as "EASYCARD_TIMEOUT" and "EASYCARD_HTTP_ERROR" are left out on purpose of the
  // rule: the terminal may have acted on those requests, so they must not count as rejected.
  return code == "NOT_DESKTOP_SHELL" || code == "EASYCARD_BUSY" || code == "EASYCARD_NOT_RUNNING" ||
         code == "EASYCARD_HTTP_CLIENT_ERROR" || code.starts_with("EASYCARD_INVALID_");
}

// The two views do not own their text, so they must be set from string literals, as choose_outcome
// does.
struct Outcome {
  std::string_view state;
  std::string_view phase;
  std::optional<std::string> error_code;  // none when the cancellation succeeded
};

Outcome choose_outcome(const json& result) {
  // A JSON true is required; the text "true" counts as no success. The end iterator covers a
  // result that is not an object.
  const auto success_member = result.is_object() ? result.find("success") : result.end();
  const bool success =
      result.is_object() && success_member != result.end() && success_member->is_boolean() && success_member->get<bool>();
  if (success && !trimmed_text(result, "approval_no").empty() && !trimmed_text(result, "transaction_id").empty() &&
      !trimmed_text(result, "transaction_date").empty()) {
    return {"succeeded", "terminal_dispatch", std::nullopt};
  }
  // This comes before the decline test, so a claimed success that lacks evidence stays ambiguous
  // even when the raw response holds a decline code.
  if (success) return {"ambiguous", "manual_review", "TERMINAL_SUCCESS_EVIDENCE_MISSING"};
  if (is_never_sent_code(trimmed_text(result, "error_code")) || is_definite_terminal_decline(result)) {
    return {"rejected", "server_prepared", refund_effect_error_code(result)};
  }
  return {"ambiguous", "manual_review", refund_effect_error_code(result)};
}

// The cancellation that the card terminal just answered.
struct Cancellation {
  const std::string& recovery_operation_id;
  const std::string& recovery_effect_id;
  const std::string& approval_no;
  const std::string& transaction_id;
  const std::string& transaction_date;
  std::uint32_t amount;
  const std::string& payment_method;
};

Result<void> check_and_record(const Journal& journal, const Cancellation& cancellation, const json& result) {
  auto loaded = load_scope_record(journal, "refund");
  if (!loaded) return platform::Error{loaded.error()};
  // A failed load was passed on above; this case is a load that worked but found no record for the
  // scope.
  if (!*loaded) return error("refund terminal WAL outbox is unavailable");
  json outbox = std::move(**loaded);
  // The time is read once, so "updatedAt" and "succeededAt" are equal after a success.
  const std::string now = platform::format_rfc3339_utc(journal.clock.now());

  if (!outbox.is_object() || !is_text_equal(outbox, "operationId", kOutboxIdentity)) {
    return error("refund terminal WAL has an invalid outbox identity");
  }
  const auto jobs = outbox.find("jobs");
  if (jobs == outbox.end() || !jobs->is_array()) return error("refund terminal WAL has no jobs array");
  // From here `job` and `effect` point into `outbox`. They stay valid because the code below
  // changes members of these objects but never resizes the arrays.
  json* job = find_by_id(*jobs, "operationId", cancellation.recovery_operation_id);
  if (!job) return error("refund terminal WAL operation was not found");
  const auto effects = job->find("effects");
  if (effects == job->end() || !effects->is_array()) return error("refund terminal WAL job has no effects array");
  json* effect = find_by_id(*effects, "id", cancellation.recovery_effect_id);
  if (!effect) return error("refund terminal WAL effect was not found");
  // Recording moves the state away from "dispatching", so a second call for the same effect stops
  // here and cannot overwrite the first outcome.
  if (!is_text_equal(*effect, "kind", "card_d4") || !is_text_equal(*effect, "state", "dispatching")) {
    return error("refund terminal WAL effect is not an active D4 dispatch");
  }
  const auto card = effect->find("card");
  if (card == effect->end() || !card->is_object()) return error("refund terminal WAL D4 source is missing");
  const auto amount = card->find("amount");
  // The ids alone are not enough: the stored card data must agree with the cancellation that was
  // really sent, or the outcome would be booked on a different payment.
  if (!is_text_equal(*card, "approvalNo", cancellation.approval_no) ||
      !is_text_equal(*card, "transactionId", cancellation.transaction_id) ||
      !is_text_equal(*card, "transactionDate", cancellation.transaction_date) || amount == card->end() ||
      !is_amount(*amount, cancellation.amount) || !is_text_equal(*card, "paymentMethod", cancellation.payment_method)) {
    return error("refund terminal WAL D4 source does not match the native request");
  }

  // All checks are done before this point. The changes below are made to the local copy and reach
  // the journal with the write at the end.
  const Outcome outcome = choose_outcome(result);
  (*effect)["state"] = outcome.state;
  (*job)["phase"] = outcome.phase;
  (*job)["updatedAt"] = now;
  // A rejected or ambiguous outcome puts the same code on the effect and its job, and stores no
  // evidence even if the result carries an approval number.
  if (outcome.error_code) {
    (*effect)["lastErrorCode"] = *outcome.error_code;
    (*job)["lastErrorCode"] = *outcome.error_code;
  } else {
    (*effect)["evidence"] = {{"refundApprovalNo", trimmed_text(result, "approval_no")},
                             {"refundTransactionId", trimmed_text(result, "transaction_id")},
                             {"refundTransactionDate", trimmed_text(result, "transaction_date")}};
    (*effect)["succeededAt"] = now;
    // An earlier attempt may have left a code such as "EASYCARD_TIMEOUT", which would contradict
    // the success.
    effect->erase("lastErrorCode");
    job->erase("lastErrorCode");
  }
  return write_with_conflict_check(journal, "refund", outbox);
}

}  // namespace

std::string refund_effect_error_code(const json& result) {
  std::string code = trimmed_text(result, "error_code");
  if (code.empty()) {
    const json& raw = raw_response_of(result);
    // The value is taken whatever it says: with no "error_code", SUC "00" gives "TERMINAL_SUC_00".
    // Whether it means a decline is decided in is_definite_terminal_decline.
    for (const char* key : {"SUC", "RS04", "RESULT_CODE"}) {
      const std::string value = trimmed_text(raw, key);
      if (!value.empty()) {
        code = "TERMINAL_" + std::string(key) + "_" + value;
        break;
      }
    }
  }
  if (code.empty()) return "TERMINAL_RESULT_AMBIGUOUS";
  return platform::first_characters(code, kMaxErrorCodeCharacters);
}

bool is_definite_terminal_decline(const json& result) {
  const json& raw = raw_response_of(result);
  const std::string suc = trimmed_text(raw, "SUC");
  const std::string rs04 = trimmed_text(raw, "RS04");
  const std::string result_code = trimmed_text(raw, "RESULT_CODE");
  // A blank or missing code says nothing and is no decline. One differing code is enough: SUC "00"
  // with RS04 "1234" is a decline.
  return (!suc.empty() && suc != "00") || (!rs04.empty() && rs04 != "0000") ||
         (!result_code.empty() && result_code != "0000");
}

platform::Result<void> persist_refund_terminal_result(commands::Application& app,
                                                      const std::string& recovery_operation_id,
                                                      const std::string& recovery_effect_id,
                                                      const std::string& approval_no,
                                                      const std::string& transaction_id,
                                                      const std::string& transaction_date, std::uint32_t amount,
                                                      const std::string& payment_method,
                                                      const json& cancellation_result) {
  // Holds references to the arguments, so it must not be kept beyond this call.
  const Cancellation cancellation{recovery_operation_id, recovery_effect_id, approval_no, transaction_id,
                                  transaction_date, amount, payment_method};
  return with_terminal_journal<void>(
      app, [&](const Journal& journal) { return check_and_record(journal, cancellation, cancellation_result); });
}

}  // namespace hardware::terminal_wal
