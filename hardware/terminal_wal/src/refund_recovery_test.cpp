/*
 * Tests how a cancellation result is recorded in the refund outbox, using a journal in a temporary
 * home and a fixed clock. The builders make an effect, an outbox and a result that fit together,
 * and each case then bends one detail. The usual path is store, persist, then a comparison of the
 * whole stored outbox, so that an unwanted change in an unrelated member also fails the test. The
 * last test calls the two functions that read the result directly, without a journal.
 */
#include "refund_recovery.h"

#include <gtest/gtest.h>

#include "operation_journal.h"
#include "terminal_wal/terminal_wal.h"
#include "test_support.h"

namespace {

namespace wal = hardware::terminal_wal;
using nlohmann::json;

// Written in the exact form that the recording code produces, because it is compared as text with
// "updatedAt" and "succeededAt".
constexpr const char* kNow = "2026-12-16T01:00:00.250+00:00";

// The card data equals what `persist` passes by default. "lastErrorCode" is already filled in, so
// a success has to remove it and a failure has to replace it.
json card_effect(const char* id = "eff-1", const char* state = "dispatching") {
  return {{"id", id},
          {"kind", "card_d4"},
          {"state", state},
          {"attempts", 1},
          {"dispatchStartedAt", "2026-12-16T00:59:00.000Z"},
          {"lastErrorCode", "EASYCARD_TIMEOUT"},
          {"card",
           {{"approvalNo", "12345678"},
            {"transactionId", "T-1"},
            {"transactionDate", "261216"},
            {"amount", 15000},
            {"paymentMethod", "credit"}}}};
}

// The phase starts as "terminal_dispatch", which is also the phase after a success. The job
// carries an old error code too, so its removal can be seen.
json outbox_with(json effects, const char* operation_id = "op-1") {
  return {{"version", 1},
          {"operationId", "refund-recovery-outbox-v1"},
          {"jobs",
           {{{"version", 1},
             {"id", "pos:reversal:order-1"},
             {"operationId", operation_id},
             {"phase", "terminal_dispatch"},
             {"lastErrorCode", "EASYCARD_TIMEOUT"},
             {"serverRequest", {{"orderId", "order-1"}, {"items", json::array()}}},
             {"effects", std::move(effects)},
             {"createdAt", "2026-12-16T00:58:00.000Z"},
             {"updatedAt", "2026-12-16T00:59:00.000Z"}}}}};
}

// The blanks around the approval number show that evidence is trimmed before it is stored. Failed
// results carry approval data as well, which must then not turn up as evidence.
json result(bool success, const char* error_code, json raw = nullptr, const char* date = "261216") {
  return {{"success", success},           {"error_code", error_code}, {"approval_no", " 87654321 "},
          {"transaction_id", "T-9"},      {"transaction_date", date}, {"card_no", "1234-****"},
          {"message", "승인 취소"},        {"raw_response", std::move(raw)}};
}

class RefundRecovery : public terminal_wal_test::TempHome {
 protected:
  // The base class sets up first. The fixed clock must be in place before a test persists a
  // result, or the time stamps would not equal kNow.
  void SetUp() override {
    TempHome::SetUp();
    app_.states().manage<platform::Clock>(platform::Clock::fixed(platform::parse_rfc3339(kNow).value()));
  }

  // A failed ASSERT in a helper leaves the helper but not the test that called it.
  void store(const json& outbox) { ASSERT_TRUE(wal::terminal_wal_write(app_, "refund", outbox)); }

  // Persists `cancellation_result` for the usual cancellation; the error
  // text, or "ok".
  std::string persist(const json& cancellation_result, std::uint32_t amount = 15000,
                      const char* payment_method = "credit") {
    // The operation, effect and card values repeat those of outbox_with and card_effect; amount
    // and method can be varied to force a mismatch.
    auto done = wal::persist_refund_terminal_result(app_, "op-1", "eff-1", "12345678", "T-1", "261216", amount,
                                                    payment_method, cancellation_result);
    return done ? "ok" : done.error();
  }

  json stored() { return wal::terminal_wal_load(app_, "refund").value(); }

  commands::Application app_;
};

// Runs results of all three kinds through the same outbox. The time-out case and the transport
// failure must stay ambiguous, while codes for requests that were not sent must end as rejected.
TEST_F(RefundRecovery, RecordsTheOutcomeThatTheResultShows) {
  struct Case {
    const char* name;
    json result;
    const char* state;
    const char* phase;
    std::string code;  // empty: succeeded
  } cases[] = {
      {"complete evidence", result(true, ""), "succeeded", "terminal_dispatch", ""},
      {"success without a date", result(true, "", nullptr, "  "), "ambiguous", "manual_review",
       "TERMINAL_SUCCESS_EVIDENCE_MISSING"},
      {"success as text", [] { json r = result(true, ""); r["success"] = "true"; return r; }(), "ambiguous",
       "manual_review", "TERMINAL_RESULT_AMBIGUOUS"},
      {"never reached, blanks trimmed", result(false, " EASYCARD_BUSY "), "rejected", "server_prepared",
       "EASYCARD_BUSY"},
      {"never reached, not desktop", result(false, "NOT_DESKTOP_SHELL"), "rejected", "server_prepared",
       "NOT_DESKTOP_SHELL"},
      {"never sent, refused text", result(false, "EASYCARD_INVALID_REQUEST_TEXT"), "rejected", "server_prepared",
       "EASYCARD_INVALID_REQUEST_TEXT"},
      {"never sent, not running", result(false, "EASYCARD_NOT_RUNNING"), "rejected", "server_prepared",
       "EASYCARD_NOT_RUNNING"},
      {"never sent, no client", result(false, "EASYCARD_HTTP_CLIENT_ERROR"), "rejected", "server_prepared",
       "EASYCARD_HTTP_CLIENT_ERROR"},
      {"sent, transport failed", result(false, "EASYCARD_HTTP_ERROR"), "ambiguous", "manual_review",
       "EASYCARD_HTTP_ERROR"},
      {"time-out without reply", result(false, "EASYCARD_TIMEOUT"), "ambiguous", "manual_review", "EASYCARD_TIMEOUT"},
      {"declined with a code", result(false, "EASYCARD_DECLINED", {{"SUC", "01"}}), "rejected", "server_prepared",
       "EASYCARD_DECLINED"},
      {"declined without a code", result(false, "", {{"SUC", " 01 "}}), "rejected", "server_prepared",
       "TERMINAL_SUC_01"},
      {"declined by RS04", result(false, "", {{"SUC", ""}, {"RS04", "1234"}}), "rejected", "server_prepared",
       "TERMINAL_RS04_1234"},
      {"declined by RESULT_CODE", result(false, "", {{"SUC", 0}, {"RESULT_CODE", "9999"}}), "rejected",
       "server_prepared", "TERMINAL_RESULT_CODE_9999"},
      {"all zeros is no decline", result(false, "UNKNOWN", {{"SUC", "00"}, {"RS04", "0000"}, {"RESULT_CODE", ""}}),
       "ambiguous", "manual_review", "UNKNOWN"},
      {"nothing to go by", result(false, "", "not an object"), "ambiguous", "manual_review",
       "TERMINAL_RESULT_AMBIGUOUS"},
      {"long code cut", result(false, std::string(200, 'E').c_str()), "ambiguous", "manual_review",
       std::string(120, 'E')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first effect has already succeeded and must stay as it is. The lookup therefore has to
    // go by id and not take the first element.
    const json before = outbox_with({card_effect("eff-0", "succeeded"), card_effect()});
    store(before);
    ASSERT_EQ(persist(c.result), "ok");

    // The expectation starts as a copy of the stored outbox and changes just the members that the
    // recording may touch; attempts, card data and the other effect must come back unchanged.
    json expected = before;
    json& job = expected["jobs"][0];
    json& effect = job["effects"][1];
    effect["state"] = c.state;
    job["phase"] = c.phase;
    job["updatedAt"] = kNow;
    if (c.code.empty()) {
      // The approval number went in as " 87654321 " and is expected without the blanks.
      effect["evidence"] = {
          {"refundApprovalNo", "87654321"}, {"refundTransactionId", "T-9"}, {"refundTransactionDate", "261216"}};
      effect["succeededAt"] = kNow;
      effect.erase("lastErrorCode");
      job.erase("lastErrorCode");
    } else {
      effect["lastErrorCode"] = c.code;
      job["lastErrorCode"] = c.code;
    }
    EXPECT_EQ(stored(), expected);
    // Empties the scope, so that the next case starts from its own outbox.
    ASSERT_TRUE(wal::terminal_wal_clear(app_, "refund", "refund-recovery-outbox-v1").value());
  }
}

TEST_F(RefundRecovery, RefusesWhatDoesNotMatchAndChangesNothing) {
  // Replaces a single card member, so that a refusal can be traced to that member.
  auto with_card = [](const char* key, json value) {
    json effect = card_effect();
    effect["card"][key] = std::move(value);
    return outbox_with({effect});
  };
  json no_jobs = outbox_with({card_effect()});
  no_jobs.erase("jobs");
  // An object in place of the array has to be refused, even though it is empty.
  json no_effects = outbox_with({card_effect()});
  no_effects["jobs"][0]["effects"] = json::object();
  json other_identity = outbox_with({card_effect()});
  other_identity["operationId"] = "refund-recovery-outbox-v2";
  // The first job "op-1" holds just "eff-other"; the wanted "eff-1" is in the second. The search
  // stays with the first matching job, so the effect is not found.
  json twins = outbox_with({card_effect("eff-other")});
  twins["jobs"].push_back(outbox_with({card_effect()})["jobs"][0]);  // the same job id again, second
  json cash = outbox_with({card_effect()});
  cash["jobs"][0]["effects"][0]["kind"] = "cash_receipt_cancel";
  json no_card = outbox_with({card_effect()});
  no_card["jobs"][0]["effects"][0].erase("card");

  // The cases follow the order of the checks, from the outbox identity down to the card data.
  struct Case {
    json outbox;
    const char* error;
  } cases[] = {
      {other_identity, "refund terminal WAL has an invalid outbox identity"},
      {no_jobs, "refund terminal WAL has no jobs array"},
      {outbox_with({card_effect()}, "op-2"), "refund terminal WAL operation was not found"},
      {no_effects, "refund terminal WAL job has no effects array"},
      {outbox_with({card_effect("eff-2"), "not an effect"}), "refund terminal WAL effect was not found"},
      {twins, "refund terminal WAL effect was not found"},
      {outbox_with({card_effect("eff-1", "succeeded")}), "refund terminal WAL effect is not an active D4 dispatch"},
      {cash, "refund terminal WAL effect is not an active D4 dispatch"},
      {no_card, "refund terminal WAL D4 source is missing"},
      {with_card("amount", 15000.0), "refund terminal WAL D4 source does not match the native request"},
      {with_card("amount", "15000"), "refund terminal WAL D4 source does not match the native request"},
      {with_card("paymentMethod", "easy"), "refund terminal WAL D4 source does not match the native request"},
      {with_card("approvalNo", "12345678 "), "refund terminal WAL D4 source does not match the native request"},
      {with_card("transactionDate", nullptr), "refund terminal WAL D4 source does not match the native request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    store(c.outbox);
    // The result itself would be a full success, so the refusal can come from the outbox alone.
    EXPECT_EQ(persist(result(true, "")), c.error);
    EXPECT_EQ(stored(), c.outbox);
    // Clearing names the identity stored in this case, because one case uses a different one.
    ASSERT_TRUE(wal::terminal_wal_clear(app_, "refund", c.outbox["operationId"]).value());
  }
}

// The first call leaves the effect "succeeded". The second brings a result that would mean
// rejected, which would wipe out the proof of the refund if it were accepted.
TEST_F(RefundRecovery, ASecondCallForTheSameCancellationIsRefused) {
  store(outbox_with({card_effect()}));
  ASSERT_EQ(persist(result(true, "")), "ok");
  const json after_first = stored();
  EXPECT_EQ(persist(result(false, "EASYCARD_BUSY")), "refund terminal WAL effect is not an active D4 dispatch");
  EXPECT_EQ(stored(), after_first);
}

// Varies the request and not the outbox: first the method differs, then the amount by one, then
// both match. The last call succeeds because the refusals left the effect in "dispatching".
TEST_F(RefundRecovery, TheCancellationsOwnAmountAndMethodMustMatch) {
  json easy = card_effect();
  easy["card"]["paymentMethod"] = "easy";
  store(outbox_with({easy}));
  EXPECT_EQ(persist(result(true, "")), "refund terminal WAL D4 source does not match the native request")
      << "a cancellation without a method is a credit cancellation";
  EXPECT_EQ(persist(result(true, ""), 15001, "easy"), "refund terminal WAL D4 source does not match the native request");
  EXPECT_EQ(persist(result(true, ""), 15000, "easy"), "ok");
}

// A scope that was not written in this home and one that was written and then cleared must give
// the same answer.
TEST_F(RefundRecovery, NeedsALiveOutbox) {
  EXPECT_EQ(persist(result(true, "")), "refund terminal WAL outbox is unavailable");
  store(outbox_with({card_effect()}));
  ASSERT_TRUE(wal::terminal_wal_clear(app_, "refund", "refund-recovery-outbox-v1").value());
  EXPECT_EQ(persist(result(true, "")), "refund terminal WAL outbox is unavailable");
}

TEST(RefundErrorCode, TakesTheFirstCodeThatSaysSomething) {
  EXPECT_EQ(wal::refund_effect_error_code(json::array()), "TERMINAL_RESULT_AMBIGUOUS");
  // A number as "error_code" is ignored like a missing one, so the search goes on in the raw
  // response and trims " 12 " to "12".
  EXPECT_EQ(wal::refund_effect_error_code({{"error_code", 5}, {"raw_response", {{"RS04", " 12 "}}}}),
            "TERMINAL_RS04_12");
  EXPECT_EQ(wal::refund_effect_error_code({{"error_code", ""}, {"raw_response", {{"SUC", " "}, {"RESULT_CODE", "7"}}}}),
            "TERMINAL_RESULT_CODE_7");
  // The limit counts characters and not bytes: 130 characters of three bytes each are cut to 120,
  // which leaves 360 bytes and no split character.
  std::string korean;
  for (int i = 0; i < 130; ++i) korean += "오";
  EXPECT_EQ(wal::refund_effect_error_code({{"error_code", korean}}).size(), 120u * 3);
  // Trimming comes before the comparison, so " 0000 " counts as "0000" and is no decline.
  EXPECT_FALSE(wal::is_definite_terminal_decline({{"raw_response", {{"SUC", "00"}, {"RS04", " 0000 "}}}}));
  EXPECT_TRUE(wal::is_definite_terminal_decline({{"raw_response", {{"RESULT_CODE", "0001"}}}}));
}

}  // namespace
