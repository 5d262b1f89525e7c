// A refund's card cancellation updates the refund recovery record through the
// assembled program: the card terminal link and the journals meet only there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fake_agent/fake_agent.h"
#include "pos_invoke/client.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Writes a refund outbox, cancels a card payment and reads the outbox back, as three JSON calls
// fed to a single program run against a fake card agent. The outbox starts with one card effect
// still dispatching, and the cancellation carries that effect's ids. The last answer must
// therefore show the effect settled with the agent's reply. The calls depend on their order: the
// record has to exist before the cancellation can update it.
TEST(RefundRecoveryWiring, ACancellationWithRecoveryIdsRecordsItsOutcomeInTheRefundOutbox) {
  const fs::path home = fs::temp_directory_path() / ("refund-wiring-" + std::to_string(getpid()));
  fs::remove_all(home);
  setenv("XDG_DATA_HOME", (home / "data").string().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").string().c_str(), 1);

  // The reply is queued before the run, so it is ready when the cancellation arrives. T-9 appears
  // nowhere in the input.
  fake_agent::FakeAgent agent;
  agent.push(fake_agent::Reply::approve({{"SUC", "00"}, {"RS04", "0000"}, {"RS08", "T-9"}, {"RS07", "261216"},
                                          {"RS09", "87654321"}}));

  // The card values match the cancellation's arguments below, T-1 being the original payment.
  const json effect = {{"id", "eff-1"},
                       {"kind", "card_d4"},
                       {"state", "dispatching"},
                       {"attempts", 1},
                       {"dispatchStartedAt", "2026-12-16T00:59:00.000Z"},
                       {"card",
                        {{"approvalNo", "12345678"},
                         {"transactionId", "T-1"},
                         {"transactionDate", "261216"},
                         {"amount", 15000},
                         {"paymentMethod", "credit"}}}};
  // The extra braces make jobs an array of one object, read back below as jobs[0].
  const json outbox = {{"version", 1},
                       {"operationId", "refund-recovery-outbox-v1"},
                       {"jobs",
                        {{{"version", 1},
                          {"id", "pos:reversal:order-1"},
                          {"operationId", "op-1"},
                          {"phase", "terminal_dispatch"},
                          {"serverRequest", {{"orderId", "order-1"}, {"items", json::array()}}},
                          {"effects", {effect}},
                          {"createdAt", "2026-12-16T00:58:00.000Z"},
                          {"updatedAt", "2026-12-16T00:59:00.000Z"}}}}};
  // One call per line. recoveryOperationId names the job's operationId, op-1, not its id,
  // pos:reversal:order-1.
  const std::string input =
      pos_invoke::call("terminal_wal_write", {{"scope", "refund"}, {"record", outbox}}).dump() + "\n" +
      pos_invoke::call("cancel_payment", {{"approvalNo", "12345678"},
                                          {"transactionId", "T-1"},
                                          {"transactionDate", "261216"},
                                          {"amount", 15000},
                                          {"recoveryOperationId", "op-1"},
                                          {"recoveryEffectId", "eff-1"}})
          .dump() +
      "\n" + pos_invoke::call("terminal_wal_load", {{"scope", "refund"}}).dump() + "\n";

  // The clock is fixed one minute after dispatchStartedAt. The count is asserted first because the
  // checks index the answers.
  std::istringstream out(pos_invoke::run(input, {"--agent-url", agent.url(), "--now", "2026-12-16T01:00:00Z"}));
  std::vector<json> answers;
  for (std::string line; std::getline(out, line);) answers.push_back(json::parse(line));
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], json::parse(R"({"ok":null})"));
  EXPECT_EQ(answers[1]["ok"]["success"], true) << answers[1].dump();

  // It was stored as dispatching, so succeeded can only come from the cancellation.
  const json& stored_effect = answers[2]["ok"]["jobs"][0]["effects"][0];
  EXPECT_EQ(stored_effect["state"], "succeeded") << answers[2].dump();
  EXPECT_EQ(stored_effect["evidence"]["refundTransactionId"], "T-9");
  fs::remove_all(home);
}

}  // namespace
