/*
 * Carries out the payment commands by exchanging requests with the local card agent and turning
 * the replies into results. A typical command checks the texts that go into request slots, builds
 * the request, waits for the agent, interprets the outcome, appends a log entry and returns.
 * Refused input skips the exchange but still takes the same way through the log, so a command ends
 * in a result and not in an exception of its own. The endpoint and the optional refund recorder
 * come from the application's managed state. The table at the end connects command names and
 * arguments to these functions.
 */
#include "payment/payment_commands.h"

#include <algorithm>
#include <cstdio>

#include "payment/kicc_log.h"
#include "payment/module_status.h"
#include "payment/process_control.h"
#include "platform/text.h"

namespace hardware::payment {
namespace {

using namespace std::chrono_literals;

// Limit for exchanges that may wait for a person at the terminal. Identifier entry uses it too:
// its prompt time goes into the request, 30 s by default, while the wait on this side stays at 120
// s whatever the caller asks for.
constexpr std::chrono::milliseconds kTerminalTimeout = 120s;
constexpr std::chrono::milliseconds kResendTimeout = 8s;

constexpr std::string_view kDefaultIdentifierPrompt = "전화번호를 입력해주세요";
constexpr std::uint32_t kDefaultIdentifierTimeoutSec = 30;

// The agent of this program; the command runner's override when one is managed.
AgentEndpoint agent_endpoint(commands::Application& app) {
  // Returns a copy, so a coroutine that waits with the endpoint does not depend on the managed
  // object.
  const AgentEndpoint* endpoint = app.states().try_get<AgentEndpoint>();
  return endpoint ? *endpoint : AgentEndpoint{};
}

// Both spellings count as a simple payment; any other method, an unknown one included, takes the
// card form.
bool is_simple_payment_method(std::string_view method) { return method == "simple_pay" || method == "easy"; }

// One exchange turned into a result: an approving reply, a refusing one, or
// an error text.
PaymentResult interpret(platform::Result<KiccResponse> outcome, std::string_view success_text,
                        std::string_view failure_text) {
  // The order matters: an error holds no reply to look at, and the success check has to read the
  // reply before it is moved into the result.
  if (!outcome) return payment_result_from_error(outcome.error());
  if (is_kicc_success(*outcome)) return payment_result_from_success(std::move(*outcome), std::string(success_text));
  return payment_result_from_failure(std::move(*outcome), failure_text);
}

// The texts outlive the call: they are literals.
asio::awaitable<PaymentResult> run_payment_exchange(commands::Application& app, KiccRequest request,
                                                    std::chrono::milliseconds timeout, std::string_view success_text,
                                                    std::string_view failure_text) {
  // Errors of the exchange are not thrown on but come back as a result with an error text, so
  // callers can log every outcome in the same way.
  const AgentEndpoint endpoint = agent_endpoint(app);
  auto outcome = co_await easycard_agent_request(endpoint, std::move(request), timeout);
  co_return interpret(std::move(outcome), success_text, failure_text);
}

// Whether every text that goes into a request slot is safe there: the values
// themselves go as the web interface gives them (the terminal judges them),
// but a "^" or a control character would change the request itself.
bool slot_texts_are_safe(std::initializer_list<std::string_view> texts) {
  // Callers pass temporary strings as views. These live until the end of the calling expression,
  // which is enough because nothing is kept here; the views must not be stored or carried across a
  // co_await.
  return std::all_of(texts.begin(), texts.end(), [](std::string_view text) { return is_safe_slot_text(text); });
}

void insert_naverpay_connect(nlohmann::json& entry, const std::optional<NaverpayConnectIdentifiers>& connect) {
  // Refused simple payments are logged as well, so the identifiers are checked again here: a pair
  // that failed validation is left out of the entry.
  if (!connect || !are_valid_connect_identifiers(*connect) || !entry.is_object()) return;
  entry["naverpay_connect"] = {{"merchant_id", connect->merchant_id}, {"terminal_id", connect->terminal_id}};
}

// Hands the outcome of a refund to the recorder, so that an interrupted refund can be settled
// later. Both recovery ids are dereferenced without a check, so the caller must make sure that
// they are set.
void record_refund_outcome(commands::Application& app, const PaymentCancellation& c, const std::string& method,
                           const nlohmann::json& result) {
  std::string error;
  // A recorder that is not managed and one with an empty persist function are treated alike: both
  // end in the error text below.
  if (const auto* recorder = app.states().try_get<RefundRecoveryRecorder>(); recorder && recorder->persist) {
    auto persisted = recorder->persist(app, RefundTerminalResult{*c.recovery_operation_id, *c.recovery_effect_id,
                                                                 c.approval_no, c.transaction_id, c.transaction_date,
                                                                 c.amount, method, result});
    if (persisted) return;
    error = persisted.error();
  } else {
    error = "refund recovery record is not available";
  }
  // A failed record is only reported. The terminal has already answered by now, so the result of
  // the refund must reach the caller unchanged.
  std::fputs(("[refund_terminal_wal] native result persistence failed: " + error + "\n").c_str(), stderr);
}

}  // namespace

asio::awaitable<PaymentResult> request_payment(commands::Application& app, PaymentRequest request) {
  // A simple payment sends no instalment, whatever the request says.
  const KiccRequest text = is_simple_payment_method(request.payment_method)
                               ? build_easy_pay_request(request.amount, std::nullopt, std::nullopt)
                               : build_card_approval_request(request.amount, request.installment);
  PaymentResult result = co_await run_payment_exchange(app, text, kTerminalTimeout, "결제 승인 완료", "결제 실패");
  // Written after the exchange for approvals, refusals and errors alike, with the method as the
  // caller spelled it.
  kicc_log::append_kicc_log(app, "approval", request.payment_method, request.amount, payment_result_value(result));
  co_return result;
}

// Takes a payment by a scanned barcode. Barcode and connect identifiers are checked before a
// request is built, so an invalid one never reaches the agent, and the barcode's error wins when
// both are wrong.
asio::awaitable<PaymentResult> request_simple_payment(commands::Application& app, std::uint32_t amount,
                                                      std::string barcode,
                                                      std::optional<NaverpayConnectIdentifiers> connect) {
  PaymentResult result;
  if (!is_valid_payment_barcode(barcode)) {
    result = payment_result_from_error(std::string(kInvalidBarcodeText));
  } else if (connect && !are_valid_connect_identifiers(*connect)) {
    result = payment_result_from_error(std::string(kInvalidConnectIdentifiersText));
  } else {
    const KiccRequest text = build_easy_pay_request(amount, barcode, connect);
    result = co_await run_payment_exchange(app, text, kTerminalTimeout, "간편결제 승인 완료", "간편결제 실패");
  }
  // Reached on all three branches, so a payment refused before the exchange leaves an entry too.
  nlohmann::json entry = payment_result_value(result);
  insert_naverpay_connect(entry, connect);
  kicc_log::append_kicc_log(app, "approval", "easy", amount, std::move(entry));
  co_return result;
}

asio::awaitable<PaymentResult> resend_last_transaction(commands::Application& app) {
  const KiccRequest text(kResendLastRequest);
  PaymentResult result =
      co_await run_payment_exchange(app, text, kResendTimeout, "직전거래 재전송 완료", "직전거래 내역 없음");
  // The caller names neither amount nor method here, so the entry carries 0 and "credit" as fixed
  // values and not as facts about the resent transaction.
  kicc_log::append_kicc_log(app, "resend_last", "credit", 0, payment_result_value(result));
  co_return result;
}

// Cancels a card or simple payment. The order at the end is fixed: complete the result, record it
// for recovery, log it, return it.
asio::awaitable<PaymentResult> cancel_payment(commands::Application& app, PaymentCancellation c) {
  // Without a method the cancellation takes the card form, and "credit" is also what the record
  // and the log show.
  const std::string method = c.payment_method.value_or("credit");
  PaymentResult result;
  const bool simple = is_simple_payment_method(method);
  // Only the texts that go into the request's slots: the card form carries
  // no transaction id.
  if (!slot_texts_are_safe(
          {c.approval_no, approval_date(c.transaction_date), simple ? c.transaction_id : std::string()})) {
    result = payment_result_from_error(std::string(kUnsafeSlotText));
  } else {
    const KiccRequest text =
        simple ? build_easy_pay_cancel_request(c.approval_no, c.transaction_id, c.transaction_date, c.amount)
               : build_card_cancel_request(c.approval_no, c.transaction_date, c.amount);
    result = co_await run_payment_exchange(app, text, kTerminalTimeout, "결제 취소 완료", "취소 실패");
    // The approval number of the payment that was cancelled, when the reply names none.
    if (result.success && !result.approval_no) result.approval_no = c.approval_no;
  }
  // Built once the approval number has been filled in, so record and log hold the same values as
  // the returned result.
  nlohmann::json value = payment_result_value(result);
  // Needs both ids; with only one of them nothing is recorded. A cancellation refused for its
  // texts is recorded as well, as a failure. This has to come before the log call, which moves the
  // value away.
  if (c.recovery_operation_id && c.recovery_effect_id) record_refund_outcome(app, c, method, value);
  kicc_log::append_kicc_log(app, "cancel", method, c.amount, std::move(value));
  co_return result;
}

asio::awaitable<PaymentResult> request_cash_receipt(commands::Application& app, std::uint32_t amount,
                                                    std::string purpose) {
  const KiccRequest text = build_cash_receipt_request(amount, purpose);
  PaymentResult result =
      co_await run_payment_exchange(app, text, kTerminalTimeout, "현금영수증 발행 완료", "현금영수증 발행 실패");
  // The purpose is not part of the entry; kind, method, amount and result are.
  kicc_log::append_kicc_log(app, "cash_receipt_approval", "cash", amount, payment_result_value(result));
  co_return result;
}

asio::awaitable<PaymentResult> cancel_cash_receipt(commands::Application& app, CashReceiptCancellation c) {
  PaymentResult result;
  // Only the texts that go into the request's slots: a voluntary receipt's
  // cancellation carries no identifier. Codes outside their sets are mapped,
  // never refused.
  const std::string identifier = c.mode == "voluntary" ? std::string() : c.identifier.value_or("");
  // An absent mode does not equal "voluntary", so the identifier is checked then too; a missing
  // identifier counts as an empty text.
  if (!slot_texts_are_safe({c.approval_no, approval_date(c.transaction_date), identifier})) {
    result = payment_result_from_error(std::string(kUnsafeSlotText));
  } else {
    const KiccRequest text = build_cash_receipt_cancel_request(c);
    result = co_await run_payment_exchange(app, text, kTerminalTimeout, "현금영수증 취소 완료", "현금영수증 취소 실패");
    // A successful reply without an approval number gets the one that was cancelled. This is done
    // before logging, so the entry shows it as well.
    if (result.success && !result.approval_no) result.approval_no = c.approval_no;
  }
  kicc_log::append_kicc_log(app, "cash_receipt_cancel", "cash", c.amount, payment_result_value(result));
  co_return result;
}

// Lets the customer enter a number at the terminal and returns it trimmed. Agent errors, cancelled
// entries and unsafe prompts all come back as a result with success false and a message.
asio::awaitable<IdentifierInputResult> request_identifier_input(commands::Application& app,
                                                                std::optional<std::string> prompt,
                                                                std::optional<std::uint32_t> timeout_sec) {
  const std::string shown = prompt.value_or(std::string(kDefaultIdentifierPrompt));
  IdentifierInputResult result;
  // The prompt goes escaped, but the agent decodes the escapes before it
  // splits the request at "^": a "^" in it would still move the slots.
  platform::Result<KiccResponse> outcome = platform::Error{std::string(kUnsafeSlotText)};
  // The outcome starts as the unsafe-text error and is replaced only if the prompt passes. A
  // refused prompt therefore runs through the same error branch as a failed exchange.
  if (is_safe_slot_text(shown)) {
    const KiccRequest text =
        build_identifier_input_request(shown, timeout_sec.value_or(kDefaultIdentifierTimeoutSec));
    outcome = co_await easycard_agent_request(agent_endpoint(app), text, kTerminalTimeout);
  }
  if (!outcome) {
    result.message = outcome.error();
  } else {
    // A reference into the outcome, which is moved from at the end of this branch; the reply and
    // its iterators must not be used after that.
    const KiccResponse& reply = *outcome;
    const auto suc = reply.find("SUC");
    const auto rdata = reply.find("RDATA");
    std::string entered = rdata == reply.end() ? "" : platform::trim_unicode_space(rdata->second);
    // Both conditions are needed: a reply with SUC "00" but RDATA "  " trims to an empty text and
    // counts as cancelled, not as an empty identifier.
    if (suc != reply.end() && suc->second == "00" && !entered.empty()) {
      result.success = true;
      result.identifier = std::move(entered);
      result.message = "식별번호 입력 완료";
    } else {
      const auto msg = reply.find("MSG");
      result.message = msg != reply.end() ? msg->second : "식별번호 입력 취소 또는 시간 초과";
    }
    // Moved last, since the lookups above still read from the reply. It is kept for refused
    // entries too.
    result.raw_response = std::move(*outcome);
  }
  // The entered identifier stays out of the log.
  kicc_log::append_kicc_log(app, "identifier_input", "device", 0, nlohmann::json{{"success", result.success}});
  co_return result;
}

// ---- the command table ----

namespace {

template <class Record>
commands::Answer record_answer(const Record& record) {
  // The record becomes JSON text here, before the handler ends, so the answer does not refer to
  // the handler's local result.
  return commands::Answer::success_json_text(commands::record_json_text(record));
}

}  // namespace

// Connects command names to the functions above. The names and the camel-case argument keys are
// what callers send, so renaming one breaks them. Commands that wait for the agent are spawned as
// coroutines, while the process commands run synchronously. The handlers capture nothing, so no
// coroutine depends on the lifetime of its lambda, and they take what they need from args before
// they first wait.
void register_payment_commands(commands::CommandTable& table) {
  using commands::Answer;
  using commands::CallArgs;
  using Text = std::string;

  table.add_spawned("request_payment", [](CallArgs& args) -> asio::awaitable<Answer> {
    auto& app = args.app();
    auto request = args.required<PaymentRequest>("request");
    const auto result = co_await request_payment(app, std::move(request));
    co_return record_answer(result);
  });
  table.add_spawned("request_simple_payment", [](CallArgs& args) -> asio::awaitable<Answer> {
    auto& app = args.app();
    const auto amount = args.required<std::uint32_t>("amount");
    auto barcode = args.required<Text>("barcodeData");
    auto connect = args.optional<NaverpayConnectIdentifiers>("naverpayConnect");
    const auto result = co_await request_simple_payment(app, amount, std::move(barcode), std::move(connect));
    co_return record_answer(result);
  });
  table.add_spawned("resend_last_transaction", [](CallArgs& args) -> asio::awaitable<Answer> {
    auto& app = args.app();
    const auto result = co_await resend_last_transaction(app);
    co_return record_answer(result);
  });
  table.add_spawned("cancel_payment", [](CallArgs& args) -> asio::awaitable<Answer> {
    auto& app = args.app();
    // The two recovery ids are optional and belong together: cancel_payment writes a recovery
    // record only when both arrive.
    PaymentCancellation c;
    c.approval_no = args.required<Text>("approvalNo");
    c.transaction_id = args.required<Text>("transactionId");
    c.transaction_date = args.required<Text>("transactionDate");
    c.amount = args.required<std::uint32_t>("amount");
    c.payment_method = args.optional<Text>("paymentMethod");
    c.recovery_operation_id = args.optional<Text>("recoveryOperationId");
    c.recovery_effect_id = args.optional<Text>("recoveryEffectId");
    const auto result = co_await cancel_payment(app, std::move(c));
    co_return record_answer(result);
  });
  table.add_spawned("request_cash_receipt", [](CallArgs& args) -> asio::awaitable<Answer> {
    auto& app = args.app();
    const auto amount = args.required<std::uint32_t>("amount");
    auto purpose = args.required<Text>("purpose");
    const auto result = co_await request_cash_receipt(app, amount, std::move(purpose));
    co_return record_answer(result);
  });
  table.add_spawned("cancel_cash_receipt", [](CallArgs& args) -> asio::awaitable<Answer> {
    auto& app = args.app();
    CashReceiptCancellation c;
    c.approval_no = args.required<Text>("approvalNo");
    c.transaction_date = args.required<Text>("transactionDate");
    c.amount = args.required<std::uint32_t>("amount");
    // These four may be absent and stay empty optionals, so the request builder can tell a missing
    // value from an empty text.
    c.reason = args.optional<Text>("reason");
    c.purpose = args.optional<Text>("purpose");
    c.identifier = args.optional<Text>("identifier");
    c.mode = args.optional<Text>("mode");
    const auto result = co_await cancel_cash_receipt(app, std::move(c));
    co_return record_answer(result);
  });
  table.add_spawned("request_identifier_input", [](CallArgs& args) -> asio::awaitable<Answer> {
    auto& app = args.app();
    auto prompt = args.optional<Text>("prompt");
    auto timeout_sec = args.optional<std::uint32_t>("timeoutSec");
    const auto result = co_await request_identifier_input(app, std::move(prompt), timeout_sec);
    co_return record_answer(result);
  });
  table.add_spawned("check_payment_module", [](CallArgs& args) -> asio::awaitable<Answer> {
    // Resolved through the same lookup as the payments, so a managed override also redirects the
    // status check.
    const AgentEndpoint endpoint = agent_endpoint(args.app());
    const auto status = co_await check_payment_module(endpoint);
    co_return record_answer(status);
  });
  table.add_sync("kicc_check_processes", [](CallArgs&) { return record_answer(kicc_check_processes()); });
  table.add_sync("kicc_kill_ezmsr", [](CallArgs&) { return record_answer(kicc_kill_ezmsr()); });
  table.add_sync("kicc_kill_ezcardca", [](CallArgs&) {
    // Of the four process commands this one can report a failure, so its result must be tested
    // before it is dereferenced; the error text becomes a failed answer.
    const auto stopped = kicc_kill_ezcardca();
    return stopped ? record_answer(*stopped) : commands::Answer::failure(stopped.error());
  });
  table.add_sync("kicc_start_ezcardca", [](CallArgs&) { return record_answer(kicc_start_ezcardca()); });
}

}  // namespace hardware::payment
