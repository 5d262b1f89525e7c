#include "admission.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

namespace hosted {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// One request asking for its turn: `done` once the wait ended, with a ticket
// when it was let in.
struct Entry {
  std::unique_ptr<Admission::Ticket> ticket;
  bool done = false;
};

class AdmissionTest : public ::testing::Test {
 protected:
  void enter(Admission& admission, const std::string& session, bool report, Entry& entry) {
    asio::co_spawn(
        io_,
        [&admission, &entry, session, report]() -> asio::awaitable<void> {
          entry.ticket = co_await admission.enter(session, report);
          entry.done = true;
        },
        asio::detached);
    settle();
  }
  void settle(std::chrono::milliseconds time = 20ms) {
    io_.restart();
    io_.run_for(time);
  }
  asio::io_context io_;
};

TEST_F(AdmissionTest, ASessionBeyondItsShareWaitsWhileOthersPass) {
  Admission admission({.connections = 4, .per_session = 2, .reports = 1, .wait = 10s});
  Entry a1, a2, a3, b1;
  enter(admission, "user:a", false, a1);
  enter(admission, "user:a", false, a2);
  enter(admission, "user:a", false, a3);
  enter(admission, "user:b", false, b1);
  EXPECT_TRUE(a1.ticket && a2.ticket && b1.ticket);
  EXPECT_FALSE(a3.done);
  a1.ticket.reset();
  settle();
  EXPECT_TRUE(a3.done && a3.ticket);
  EXPECT_EQ(admission.running(), 3);
}

TEST_F(AdmissionTest, ReportCallsBeyondTheirLaneWaitWhileCounterCallsRun) {
  Admission admission({.connections = 4, .per_session = 4, .reports = 1, .wait = 10s});
  Entry report1, report2, counter;
  enter(admission, "user:a", true, report1);
  enter(admission, "user:b", true, report2);
  enter(admission, "user:b", false, counter);
  EXPECT_TRUE(report1.ticket && counter.ticket);
  EXPECT_FALSE(report2.done);
  report1.ticket.reset();
  settle();
  EXPECT_TRUE(report2.ticket);
}

TEST_F(AdmissionTest, AWaitEndsEmptyAtTheLimitAndLeavesNoPlaceTaken) {
  Admission admission({.connections = 1, .per_session = 1, .reports = 1, .wait = 50ms});
  Entry held, late;
  enter(admission, "user:a", false, held);
  enter(admission, "user:b", false, late);
  settle(200ms);
  EXPECT_TRUE(late.done);
  EXPECT_FALSE(late.ticket);
  held.ticket.reset();
  EXPECT_EQ(admission.running(), 0);
  Entry next;
  enter(admission, "user:b", false, next);
  EXPECT_TRUE(next.ticket);
}

TEST(AdmissionRules, KnowsReportCallsAndSessions) {
  auto request = [](std::string path) {
    Request r;
    r.path = std::move(path);
    r.client_address = "127.0.0.9";
    return r;
  };
  EXPECT_TRUE(is_report_call(request("/rest/v1/rpc/pos_get_daily_tender_channel_breakdown")));
  EXPECT_TRUE(is_report_call(request("/rest/v1/rpc/get_store_settlement")));
  EXPECT_FALSE(is_report_call(request("/rest/v1/rpc/pos_create_order")));
  EXPECT_FALSE(is_report_call(request("/rest/v1/get_store_settlement")));
  ServiceSettings settings;
  settings.jwt_secret = std::string(32, 's');
  settings.publishable_key = "sb_publishable_x";
  EXPECT_EQ(request_session(settings, request("/rest/v1/rpc/x")), "address:127.0.0.9");
}

}  // namespace
}  // namespace hosted
