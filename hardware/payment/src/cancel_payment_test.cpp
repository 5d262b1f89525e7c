// The single point where a card cancellation reaches the refund recovery
// record: what it hands over, when, and that its failures stay out of the answer.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "fake_agent/fake_agent.h"
#include "payment/payment_commands.h"

namespace {

namespace fs = std::filesystem;
namespace payment = hardware::payment;
namespace asio = boost::asio;

// Runs cancel_payment against a fake agent, with a recorder that keeps what it is handed in calls_
// and answers with outcome_. A test sets outcome_ to choose whether the recovery update succeeds.
class CancelPaymentRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    data_ = fs::temp_directory_path() / ("cancel-recovery-" + std::to_string(getpid()));
    // Per-user data that follows the XDG rules lands under this directory, which TearDown removes.
    setenv("XDG_DATA_HOME", data_.string().c_str(), 1);
    app_.states().manage<payment::AgentEndpoint>(payment::AgentEndpoint::from_loopback_url(agent_.url()).value());
    app_.states().manage<payment::RefundRecoveryRecorder>(
        payment::RefundRecoveryRecorder{[this](commands::Application&, payment::RefundTerminalResult r) {
          calls_.push_back(std::move(r));
          return outcome_;
        }});
  }
  void TearDown() override { fs::remove_all(data_); }

  // Blocks the test thread until the coroutine has set its result, so the references the lambda
  // captures stay valid while cancel_payment runs.
  payment::PaymentResult cancel(payment::PaymentCancellation c) {
    std::promise<payment::PaymentResult> done;
    asio::co_spawn(
        app_.runtime().io(),
        [&]() -> asio::awaitable<void> {
          auto result = co_await payment::cancel_payment(app_, std::move(c));
          done.set_value(std::move(result));
        },
        asio::detached);
    return done.get_future().get();
  }

  fs::path data_;
  fake_agent::FakeAgent agent_;
  std::vector<payment::RefundTerminalResult> calls_;
  platform::Result<void> outcome_;
  // Declared last and therefore destroyed first: the recorder it holds refers to calls_ and
  // outcome_ through the fixture.
  commands::Application app_;
};

TEST_F(CancelPaymentRecovery, HandsTheOutcomeOverWhenBothIdsAreGiven) {
  agent_.push(fake_agent::Reply::approve({{"SUC", "00"}, {"RS04", "0000"}, {"RS08", "TX9"}, {"RS07", "240518"}}));
  // The effect id is an empty text and still counts as given; only a missing one does not. The
  // missing payment method is handed over as "credit".
  const auto result = cancel({"30871925", "TX1", "240517103000", 15000, std::nullopt, "job-1", ""});
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.approval_no, "30871925");  // the reply named none
  ASSERT_EQ(calls_.size(), 1u);
  const auto& call = calls_[0];
  EXPECT_EQ(call.recovery_operation_id, "job-1");
  EXPECT_EQ(call.recovery_effect_id, "");
  EXPECT_EQ(call.approval_no, "30871925");
  // The id of the cancelled payment, not the "TX9" from the reply.
  EXPECT_EQ(call.transaction_id, "TX1");
  EXPECT_EQ(call.transaction_date, "240517103000");
  EXPECT_EQ(call.amount, 15000u);
  EXPECT_EQ(call.payment_method, "credit");
  EXPECT_EQ(call.result, payment::payment_result_value(result));
}

TEST_F(CancelPaymentRecovery, AnExchangeThatFailedIsHandedOverTooButOneIdIsNotEnough) {
  fake_agent::FakeAgent refusing(/*refuse=*/true);
  // A reference into the application's state, so the assignment sends the following cancellations
  // to the refusing agent.
  auto& endpoint = *app_.states().try_get<payment::AgentEndpoint>();
  endpoint = payment::AgentEndpoint::from_loopback_url(refusing.url()).value();
  const auto failed = cancel({"1", "TX", "240517", 1, "easy", "job-1", "effect-1"});
  EXPECT_EQ(failed.error_code, "EASYCARD_NOT_RUNNING");
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].payment_method, "easy");
  EXPECT_EQ(calls_[0].result["error_code"], "EASYCARD_NOT_RUNNING");

  // These two calls lack one id each, so the count below has to stay at the one call made before.
  cancel({"1", "TX", "240517", 1, std::nullopt, "job-1", std::nullopt});
  cancel({"1", "TX", "240517", 1, std::nullopt, std::nullopt, "effect-1"});
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(CancelPaymentRecovery, AFailedUpdateIsOnlyReportedOnStandardError) {
  outcome_ = platform::Error{"refund terminal WAL effect was not found"};
  agent_.push(fake_agent::Reply::approve({{"SUC", "00"}, {"RS04", "0000"}, {"RS09", "77"}}));
  testing::internal::CaptureStderr();
  const auto result = cancel({"1", "TX", "240517", 1, std::nullopt, "job-1", "effect-1"});
  // The comparison is exact, so any further line on standard error would fail the test too.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[refund_terminal_wal] native result persistence failed: refund terminal WAL effect was not found\n");
  // The agent approved, and the failed update must not change that answer.
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.approval_no, "77");
}

}  // namespace
