#include "admission.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>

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

AdmissionLimits limits(int connections) {
  return {.connections = connections, .per_session = connections, .per_device = connections,
          .per_store = connections, .reads = connections, .lists = connections, .reports = connections,
          .unpaired = connections, .waiting_per_store = 8, .waiting_per_address = 8, .wait = 10s};
}

Claim call(std::string session, std::string device = "", std::string store = "", Lane lane = Lane::counter) {
  return Claim{std::move(session), std::move(device), std::move(store), lane, ""};
}

// A request of a caller without a paired session, from `address`.
Claim anonymous(std::string session, std::string address, Lane lane = Lane::unpaired) {
  return Claim{std::move(session), "", "", lane, std::move(address)};
}

class AdmissionTest : public ::testing::Test {
 protected:
  void enter(Admission& admission, Claim claim, Entry& entry) {
    asio::co_spawn(
        io_,
        [&admission, &entry, claim]() -> asio::awaitable<void> {
          entry.ticket = co_await admission.enter(claim);
          entry.done = true;
        },
        asio::detached);
    settle();
  }
  void settle(std::chrono::milliseconds time = 20ms) {
    io_.restart();
    io_.run_for(time);
  }
  // Outlives the context: waits still pending at a test's end leave it when
  // their coroutines are destroyed.
  std::optional<Admission> admission_;
  asio::io_context io_;
};

TEST_F(AdmissionTest, ASessionBeyondItsShareWaitsWhileOthersPass) {
  auto l = limits(4);
  l.per_session = 2;
  Admission& admission = admission_.emplace(l);
  Entry a1, a2, a3, b1;
  enter(admission, call("user:a"), a1);
  enter(admission, call("user:a"), a2);
  enter(admission, call("user:a"), a3);
  enter(admission, call("user:b"), b1);
  EXPECT_TRUE(a1.ticket && a2.ticket && b1.ticket);
  EXPECT_FALSE(a3.done);
  a1.ticket.reset();
  settle();
  EXPECT_TRUE(a3.done && a3.ticket);
  EXPECT_EQ(admission.running(), 3);
}

// Anonymous sessions cost nothing to make: many of them sending one device's
// token, or the tokens of many devices of one store, hold no more than that
// device's or that store's share, and another store's counter still runs.
TEST_F(AdmissionTest, ADeviceOrAStoreBeyondItsShareWaitsWhateverTheSessions) {
  auto l = limits(8);
  l.per_device = 2;
  l.per_store = 3;
  Admission& admission = admission_.emplace(l);
  Entry s1, s2, s3, other_device, other_store;
  enter(admission, call("user:1", "token:b1", "store-b"), s1);
  enter(admission, call("user:2", "token:b1", "store-b"), s2);
  enter(admission, call("user:3", "token:b1", "store-b"), s3);
  EXPECT_TRUE(s1.ticket && s2.ticket);
  EXPECT_FALSE(s3.done);
  enter(admission, call("user:4", "token:b2", "store-b"), other_device);
  EXPECT_TRUE(other_device.ticket);
  Entry fourth;
  enter(admission, call("user:5", "token:b3", "store-b"), fourth);
  EXPECT_FALSE(fourth.done);
  enter(admission, call("user:a", "token:a1", "store-a"), other_store);
  EXPECT_TRUE(other_store.ticket);
  s1.ticket.reset();
  settle();
  EXPECT_TRUE(s3.ticket);  // the oldest waiter of the store goes first
  EXPECT_FALSE(fourth.done);
}

TEST_F(AdmissionTest, AReportLaneRunsOneCallOfEachStoreAndAnswersTooManyWaitingAtOnce) {
  auto l = limits(8);
  l.reports = 2;
  l.waiting_per_store = 2;
  Admission& admission = admission_.emplace(l);
  Entry c1, c2, c3, c4, a1, a2;
  enter(admission, call("user:c", "", "store-c", Lane::reports), c1);
  enter(admission, call("user:c2", "", "store-c", Lane::reports), c2);
  enter(admission, call("user:c3", "", "store-c", Lane::reports), c3);
  EXPECT_TRUE(c1.ticket);
  EXPECT_FALSE(c2.done || c3.done);
  enter(admission, call("user:c4", "", "store-c", Lane::reports), c4);
  EXPECT_TRUE(c4.done && !c4.ticket);  // answered at once: store C has its two waiting
  // Store A's year report does not wait behind store C's queue.
  enter(admission, call("user:a", "", "store-a", Lane::reports), a1);
  EXPECT_TRUE(a1.ticket);
  enter(admission, call("user:a2", "", "store-a", Lane::reports), a2);
  c1.ticket.reset();
  settle();
  EXPECT_TRUE(c2.ticket);
  EXPECT_FALSE(c3.done || a2.done);
  a1.ticket.reset();
  settle();
  EXPECT_TRUE(a2.ticket);  // A's next one, though C's was waiting longer
  EXPECT_FALSE(c3.done);
}

TEST_F(AdmissionTest, LanesAreApartAndTheCounterHasTheRest) {
  auto l = limits(6);
  l.reads = 1;
  l.lists = 1;
  l.reports = 1;
  Admission& admission = admission_.emplace(l);
  Entry year, year_b, list, read1, read2, sale;
  enter(admission, call("user:c", "", "store-c", Lane::reports), year);
  enter(admission, call("user:b", "", "store-b", Lane::reports), year_b);
  enter(admission, call("user:x", "", "", Lane::reads), read1);
  enter(admission, call("user:y", "", "", Lane::reads), read2);
  enter(admission, call("user:a", "", "store-a", Lane::lists), list);
  enter(admission, call("user:a2", "token:a", "store-a"), sale);
  EXPECT_TRUE(year.ticket && read1.ticket && list.ticket && sale.ticket);
  EXPECT_FALSE(year_b.done || read2.done);
}

TEST_F(AdmissionTest, AWaitEndsEmptyAtTheLimitAndLeavesNoPlaceTaken) {
  auto l = limits(1);
  l.wait = 50ms;
  Admission& admission = admission_.emplace(l);
  Entry held, late;
  enter(admission, call("user:a"), held);
  enter(admission, call("user:b"), late);
  settle(200ms);
  EXPECT_TRUE(late.done);
  EXPECT_FALSE(late.ticket);
  held.ticket.reset();
  EXPECT_EQ(admission.running(), 0);
  Entry next;
  enter(admission, call("user:b"), next);
  EXPECT_TRUE(next.ticket);
}

// Calls without a paired session cost nothing to make: they run in a lane
// of their own, one of each address at a time with a few more waiting, and
// leave the counter's places to the shops.
TEST_F(AdmissionTest, AnonymousCallsRunOneOfEachAddressInALaneOfTheirOwn) {
  auto l = limits(8);
  l.unpaired = 2;
  l.waiting_per_address = 2;
  Admission& admission = admission_.emplace(l);
  Entry x1, x2, x3, x4, y1, z1, sale;
  enter(admission, anonymous("address:x", "x"), x1);
  enter(admission, anonymous("user:x2", "x"), x2);
  enter(admission, anonymous("user:x3", "x"), x3);
  enter(admission, anonymous("user:x4", "x"), x4);
  EXPECT_TRUE(x1.ticket);
  EXPECT_FALSE(x2.done || x3.done);
  EXPECT_TRUE(x4.done && !x4.ticket);  // answered at once: x has its two waiting
  enter(admission, anonymous("user:y", "y"), y1);
  enter(admission, anonymous("user:z", "z"), z1);
  EXPECT_TRUE(y1.ticket);
  EXPECT_FALSE(z1.done);  // the lane is full
  enter(admission, call("user:a", "device:a", "store-a"), sale);
  EXPECT_TRUE(sale.ticket);
  EXPECT_EQ(admission.running(), 3);
  y1.ticket.reset();
  settle();
  EXPECT_TRUE(z1.ticket);  // x's next one waits for x's running call
  EXPECT_FALSE(x2.done);
}

// Anonymous readers take at most all but one place of the reads lane, one of
// each address at a time, and a paired session's waiting read goes first.
TEST_F(AdmissionTest, PairedReadsGoBeforeAnonymousOnes) {
  auto l = limits(8);
  l.reads = 3;
  Admission& admission = admission_.emplace(l);
  Entry x1, x2, y1, z1, own1, own2, own3;
  enter(admission, anonymous("user:x1", "x", Lane::reads), x1);
  enter(admission, anonymous("user:x2", "x", Lane::reads), x2);
  enter(admission, anonymous("user:y1", "y", Lane::reads), y1);
  enter(admission, anonymous("user:z1", "z", Lane::reads), z1);
  EXPECT_TRUE(x1.ticket && y1.ticket);
  EXPECT_FALSE(x2.done || z1.done);  // x's share, then the anonymous share
  enter(admission, call("user:a", "device:a", "store-a", Lane::reads), own1);
  EXPECT_TRUE(own1.ticket);  // the place left to paired sessions
  enter(admission, call("user:b", "device:b", "store-b", Lane::reads), own2);
  enter(admission, call("user:c", "device:c", "store-c", Lane::reads), own3);
  EXPECT_FALSE(own2.done || own3.done);
  y1.ticket.reset();
  settle();
  EXPECT_TRUE(own2.ticket);  // before z's older anonymous read
  EXPECT_FALSE(z1.done);
  own1.ticket.reset();
  settle();
  EXPECT_TRUE(own3.ticket);
  own2.ticket.reset();
  settle();
  EXPECT_TRUE(z1.ticket);
}

TEST(AdmissionRules, ClaimsNameTheLaneStoreAndDeviceOfARequest) {
  const Caller session{"authenticated", {{"role", "authenticated"}, {"sub", "u-1"}}};
  const Pairing paired{"s-1", "d-1"};
  auto claim = [&](std::string method, std::string path, std::string body = "{}",
                   std::optional<Caller> caller = std::nullopt, std::optional<Pairing> pairing = std::nullopt) {
    Request r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.client_address = "127.0.0.9";
    if (!caller) caller = session;
    if (pairing && pairing->store.empty()) pairing.reset();
    return claim_of(r, caller, pairing, nlohmann::json::parse(body));
  };
  struct Case {
    std::string path;
    std::string body;
    Lane lane;
  };
  // A body naming another store changes nothing: the session's pairing counts.
  const std::string store = R"("p_store_id":"s-other")";
  const Case cases[] = {
      {"/rest/v1/rpc/pos_list_order_rows", "{" + store + "}", Lane::lists},
      // The closing print's day, with times or with dates.
      {"/rest/v1/rpc/get_store_settlement",
       "{" + store + R"(,"p_start":"2026-12-17T00:00:00+09:00","p_end":"2026-12-18T00:00:00+09:00"})", Lane::lists},
      {"/rest/v1/rpc/pos_get_daily_tender_channel_breakdown",
       "{" + store + R"(,"p_from":"2026-12-17","p_to":"2026-12-17"})", Lane::lists},
      {"/rest/v1/rpc/get_store_settlement",
       "{" + store + R"(,"p_start":"2025-12-17T00:00:00+09:00","p_end":"2026-12-18T00:00:00+09:00"})", Lane::reports},
      {"/rest/v1/rpc/get_top_products", "{" + store + R"(,"p_start":"2026-12-17T00:00:00+09:00"})", Lane::reports},
      {"/rest/v1/rpc/get_daily_sales_series", "{" + store + R"(,"p_start":"junk","p_end":"2026-12-18"})", Lane::reports},
      {"/rest/v1/rpc/pos_create_order", "{" + store + "}", Lane::counter},
      {"/functions/v1/kicc-cancel", "{" + store + "}", Lane::counter},
  };
  for (const auto& c : cases) {
    const Claim got = claim("POST", c.path, c.body, session, paired);
    EXPECT_EQ(got.lane, c.lane) << c.path << " " << c.body;
    EXPECT_EQ(got.store, "s-1") << c.body;
    EXPECT_EQ(got.device, "device:d-1");
    EXPECT_EQ(got.session, "user:u-1");
    EXPECT_FALSE(got.anonymous());
    // Without a paired session the same calls are anonymous, whatever they name.
    const Claim unpaired = claim("POST", c.path, c.body, session);
    EXPECT_EQ(unpaired.lane, Lane::unpaired) << c.path;
    EXPECT_EQ(unpaired.store, "");
    EXPECT_EQ(unpaired.anonymous_address, "127.0.0.9");
  }
  EXPECT_EQ(claim("GET", "/rest/v1/menus", "null", session, paired).lane, Lane::reads);
  const Claim anonymous_read = claim("GET", "/rest/v1/menus", "null", Caller{"anon", {{"role", "anon"}}});
  EXPECT_EQ(anonymous_read.lane, Lane::reads);
  EXPECT_EQ(anonymous_read.session, "address:127.0.0.9");
  EXPECT_TRUE(anonymous_read.anonymous());
  // The secret key is the service's own: never anonymous.
  const Claim service = claim("POST", "/rest/v1/rpc/pos_create_order", "{" + store + "}",
                              Caller{"service_role", {{"role", "service_role"}}});
  EXPECT_EQ(service.lane, Lane::counter);
  EXPECT_EQ(service.session, "service");
  EXPECT_FALSE(service.anonymous());
  // The auth routes check their own callers.
  Request signup;
  signup.method = "POST";
  signup.path = "/auth/v1/signup";
  signup.client_address = "127.0.0.9";
  const Claim auth = claim_of(signup, std::nullopt, std::nullopt, nlohmann::json());
  EXPECT_EQ(auth.lane, Lane::counter);
  EXPECT_EQ(auth.session, "address:127.0.0.9");
  EXPECT_FALSE(auth.anonymous());
}

}  // namespace
}  // namespace hosted
