/*
 * Checks the card agent client from the request text to the parsed reply. The text functions are
 * tested with tables of inputs and expected outputs, while whole exchanges go through
 * easycard_agent_request to a fake agent that hands out the replies queued in it. Most of those
 * run to their end on the test thread; the tests for a concurrent and an abandoned exchange run
 * the io_context on a second thread, so that the test can look on while a request is pending. The
 * busy flag is shared by the whole process, so the AgentExchange fixture checks after each of its
 * tests that it was released.
 */
#include "payment/agent.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <future>
#include <thread>

#include "fake_agent/fake_agent.h"

namespace {

using namespace std::chrono_literals;
using hardware::payment::AgentEndpoint;
using hardware::payment::KiccResponse;
using Exchange = platform::Result<KiccResponse>;
namespace asio = boost::asio;
namespace payment = hardware::payment;

// value() relies on the fake agent giving an IPv4 loopback URL with a port, the only form
// from_loopback_url accepts.
AgentEndpoint endpoint_of(const fake_agent::FakeAgent& agent) {
  return AgentEndpoint::from_loopback_url(agent.url()).value();
}

// Runs one exchange to its end on an io_context of its own.
Exchange exchange(const AgentEndpoint& endpoint, std::string request, std::chrono::milliseconds timeout = 5s) {
  asio::io_context io;
  // Empty until the coroutine stores its result, since there is no outcome to start with.
  std::optional<Exchange> out;
  // The lambda may capture by reference, because io.run() below works the coroutine off before
  // these locals go away.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto result = co_await payment::easycard_agent_request(endpoint, std::move(request), timeout);
        out.emplace(std::move(result));
      },
      asio::detached);
  io.run();
  return std::move(*out);
}

TEST(KiccRequest, FillsThirtySevenSlotsJoinedByCarets) {
  // Slots 4 to 10 are empty, which puts eight carets between "00" in slot 3 and "90" in slot 11;
  // the 24 after "A" belong to slots 13 to 36.
  EXPECT_EQ(payment::build_kicc_request({{0, "D1"}, {2, "15000"}, {3, "00"}, {11, "90"}, {12, "A"}}),
            "D1^^15000^00^^^^^^^^90^A^^^^^^^^^^^^^^^^^^^^^^^^");
  EXPECT_EQ(payment::build_kicc_request({}), std::string(36, '^'));
  // A later pair replaces an earlier one; slot 37 and above are ignored.
  EXPECT_EQ(payment::build_kicc_request({{1, "a"}, {1, "b"}, {36, "z"}, {37, "x"}, {99, "y"}}),
            "^b" + std::string(35, '^') + "z");
}

// The cases cover both passes of the encoding: "#" and "&" are escaped as separators, the pipe,
// the braces and the percent sign stay, tab and line breaks vanish while \x01 is escaped, and the
// two Korean characters turn into six escapes, one for each UTF-8 byte.
TEST(AgentRequestTarget, KeepsTheRequestOneQueryValue) {
  struct Case {
    const char* request;
    const char* target;
  } cases[] = {
      {"LA^", "/?callback=kiosk_cb&REQ=LA^"},
      {"FRNM=SICL#NPAY_CONNECT_MERCHANT_ID=M1#NPAY_CONNECT_TERMINAL_ID=T1#",
       "/?callback=kiosk_cb&REQ=FRNM=SICL%23NPAY_CONNECT_MERCHANT_ID=M1%23NPAY_CONNECT_TERMINAL_ID=T1%23"},
      {"B12&REQ=D4^", "/?callback=kiosk_cb&REQ=B12%26REQ=D4^"},  // "&" would start another parameter
      {"a b\"<>'%|{}", "/?callback=kiosk_cb&REQ=a%20b%22%3C%3E%27%|{}"},
      {"카드", "/?callback=kiosk_cb&REQ=%EC%B9%B4%EB%93%9C"},
      {"a\tb\nc\rd\x01", "/?callback=kiosk_cb&REQ=abcd%01"},
  };
  for (const auto& c : cases) EXPECT_EQ(payment::agent_request_target(c.request), c.target) << c.request;
}

TEST(AgentEndpoint, OnlyLoopbackAddressesMayReplaceTheAgent) {
  EXPECT_EQ(AgentEndpoint{}.base_url(), "http://127.0.0.1:8090/");
  EXPECT_EQ(AgentEndpoint::from_loopback_url("http://127.0.0.1:18090/").value().base_url(), "http://127.0.0.1:18090/");
  EXPECT_EQ(AgentEndpoint::from_loopback_url("http://127.0.0.2:80").value().base_url(), "http://127.0.0.2:80/");
  // Each address breaks one rule: not loopback, a host name, another scheme, no port, port 0, a
  // port above 65535, a path after the port, and no scheme at all.
  for (const char* refused : {"http://10.0.0.5:8090/", "http://example.com:8090/", "https://127.0.0.1:8090/",
                              "http://127.0.0.1/", "http://127.0.0.1:0/", "http://127.0.0.1:70000/",
                              "http://127.0.0.1:8090/x", "127.0.0.1:8090"}) {
    EXPECT_FALSE(AgentEndpoint::from_loopback_url(refused)) << refused;
  }
}

TEST(ParseKiccJsonp, ReadsAnObjectOfTextsBetweenTheOutermostParentheses) {
  auto two = payment::parse_kicc_jsonp("kiosk_cb({'SUC':'00','RS04':'0000'})");
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, (KiccResponse{{"SUC", "00"}, {"RS04", "0000"}}));
  EXPECT_EQ(payment::parse_kicc_jsonp("cb({})").value(), KiccResponse{});
  // The JSON parser keeps the last of two equal names.
  EXPECT_EQ(payment::parse_kicc_jsonp("cb({'SUC':'01','SUC':'00'})").value(), (KiccResponse{{"SUC", "00"}}));
  // Needs the last closing parenthesis, not the first, and has to ignore the blank and line break
  // behind it.
  EXPECT_EQ(payment::parse_kicc_jsonp("cb({'MSG':'(a) b'}) \n").value(), (KiccResponse{{"MSG", "(a) b"}}));
}

// The table compares only the start of the error, as the rest of a parse error is the JSON
// library's own wording. The checks after the loop pin down the parts that this code relies on.
TEST(ParseKiccJsonp, NamesWhatIsWrongWithAReply) {
  struct Case {
    const char* body;
    const char* error_prefix;
  } cases[] = {
      {"", "Invalid JSONP: no opening paren"},
      {"kiosk_cb{}", "Invalid JSONP: no opening paren"},
      {"cb({}", "Invalid JSONP: no closing paren"},
      {")(", "Invalid JSONP structure"},
      {"cb()", "JSON parse error: "},
      {"cb({'SUC':0})", "JSON parse error: "},
      {"cb({'SUC':null})", "JSON parse error: "},
      {"cb({'SUC':['00']})", "JSON parse error: "},
      {"cb(['00'])", "JSON parse error: "},
      {"cb({} x)", "JSON parse error: "},
      {"cb({'MSG':'it's'})", "JSON parse error: "},  // an apostrophe inside a value turns into a quote too
  };
  for (const auto& c : cases) {
    auto parsed = payment::parse_kicc_jsonp(c.body);
    ASSERT_FALSE(parsed) << c.body;
    EXPECT_TRUE(parsed.error().starts_with(c.error_prefix)) << c.body << " -> " << parsed.error();
  }
  EXPECT_EQ(payment::parse_kicc_jsonp("cb({'SUC':0})").error(),
            "JSON parse error: invalid type: integer `0`, expected a string");
  // Dropping the library's prefix must leave the position of the error in the message.
  EXPECT_NE(payment::parse_kicc_jsonp("cb()").error().find("line 1, column 1"), std::string::npos);
}

// The UTF-16 bodies are built with an explicit length of 6 because they contain zero bytes, at
// which a plain literal would end. The marks are separate literals where a "c" follows, since a
// hex escape would swallow that letter as another digit.
TEST(DecodeAgentReply, FollowsTheByteOrderMarkElseReadsEucKr) {
  struct Case {
    std::string body;
    std::string text;
    // Whether the line about damaged bytes must appear on standard error.
    bool reported;
  } cases[] = {
      {"\xEF\xBB\xBF" "cb({'MSG':'\xEC\x8A\xB9\xEC\x9D\xB8'})", "cb({'MSG':'승인'})", false},
      {std::string("\xFF\xFE" "c\0b\0", 6), "cb", false},
      {std::string("\xFE\xFF\0c\0b", 6), "cb", false},
      {"\xBD\xC2\xC0\xCE", "승인", false},
      {"x", "x", false},
      {"\xBD", "\xEF\xBF\xBD", true},  // a lone lead byte
      {"cb({'MSG':'\xFF\xFF'})", "cb({'MSG':'\xEF\xBF\xBD\xEF\xBF\xBD'})", true},
      {"\xEF\xBB\xBF" "\xC3", "\xEF\xBF\xBD", true},
  };
  for (const auto& c : cases) {
    // Captured anew for each case, so that a report from one case cannot be counted for the next.
    testing::internal::CaptureStderr();
    EXPECT_EQ(payment::decode_agent_reply(c.body), c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.reported ? "[KICC] EUC-KR 디코드 중 일부 바이트 손상\n" : "");
  }
}

class AgentExchange : public ::testing::Test {
 protected:
  // A flag left set would make later exchanges in the same process fail as busy, far from the test
  // that caused it.
  void TearDown() override { EXPECT_FALSE(payment::easycard_busy_flag().load()) << "the busy flag stayed set"; }
};

TEST_F(AgentExchange, SendsOneGetAndReadsTheEucKrReply) {
  fake_agent::FakeAgent agent;
  agent.push(fake_agent::Reply::approve({{"SUC", "00"}, {"RS04", "0000"}, {"MSG", "정상승인"}, {"RS12", "신한카드"}}));
  auto reply = exchange(endpoint_of(agent), "D1^^1000^00^^^^^^^^90^A^^^^^^^^^^^^^^^^^^^^^^^^");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, (KiccResponse{{"SUC", "00"}, {"RS04", "0000"}, {"MSG", "정상승인"}, {"RS12", "신한카드"}}));
  // The whole list is compared, so a request sent twice would fail here as well.
  EXPECT_EQ(agent.targets(),
            std::vector<std::string>{"/?callback=kiosk_cb&REQ=D1^^1000^00^^^^^^^^90^A^^^^^^^^^^^^^^^^^^^^^^^^"});
}

TEST_F(AgentExchange, ReadsRepliesWithAByteOrderMark) {
  for (const char* encoding : {"utf-8-bom", "utf-16le-bom", "utf-16be-bom"}) {
    fake_agent::FakeAgent agent;
    // The emoji lies outside the basic plane: it takes a surrogate pair in both UTF-16 forms and
    // does not exist in EUC-KR, so the reply comes out right only if the mark was followed.
    auto reply = fake_agent::Reply::approve({{"SUC", "00"}, {"MSG", "카카오페이 😀"}});
    reply.encoding = encoding;
    agent.push(reply);
    EXPECT_EQ(exchange(endpoint_of(agent), "LA^").value(), (KiccResponse{{"SUC", "00"}, {"MSG", "카카오페이 😀"}}))
        << encoding;
  }
}

// A row is one queued reply and the exact error text expected for it. "silent" and "stalled body"
// run out of the same deadline but differ in where: the first gets no header and fails in
// send_get, the second fails in read_body. The 204 passes the status check and fails as JSONP
// because its body is empty.
TEST_F(AgentExchange, TellsEveryKindOfFailureApartAndReleasesTheFlag) {
  using Behaviour = fake_agent::Reply::Behaviour;
  auto reply = [](Behaviour behaviour, int status, std::string body) {
    fake_agent::Reply r;
    r.behaviour = behaviour;
    r.status = status;
    r.body = std::move(body);
    return r;
  };
  struct Case {
    const char* name;
    fake_agent::Reply reply;
    std::string error;
  } cases[] = {
      {"404", reply(Behaviour::answer, 404, "cb({})"), "EASYCARD_HTTP_STATUS_404: EasyCardK HTTP 오류"},
      {"500", reply(Behaviour::answer, 500, ""), "EASYCARD_HTTP_STATUS_500: EasyCardK HTTP 오류"},
      {"204", reply(Behaviour::answer, 204, ""), "Invalid JSONP: no opening paren"},
      {"closed", reply(Behaviour::close, 200, ""), std::string(payment::kHttpErrorText)},
      {"silent", reply(Behaviour::silent, 200, ""), std::string(payment::kTimeoutText)},
      {"stalled body", reply(Behaviour::stall_after_headers, 200, "cb({"), std::string(payment::kResponseReadErrorText)},
      {"bad reply", reply(Behaviour::answer, 200, "cb({'SUC':0})"),
       "JSON parse error: invalid type: integer `0`, expected a string"},
  };
  for (auto& c : cases) {
    // A new agent for each case keeps a connection left hanging by one case away from the next.
    fake_agent::FakeAgent agent;
    agent.push(c.reply);
    // The short time-out bounds the cases in which the agent does not finish its answer.
    auto outcome = exchange(endpoint_of(agent), "LA^", 300ms);
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error(), c.error) << c.name;
    // Checked inside the loop as well, so that a leak is reported with the name of its case.
    EXPECT_FALSE(payment::easycard_busy_flag().load()) << c.name;
  }
  fake_agent::FakeAgent refusing(/*refuse=*/true);
  EXPECT_EQ(exchange(endpoint_of(refusing), "LA^").error(), payment::kNotRunningText);
  // A refused connection carries no request, which is what the "not running" text stands for.
  EXPECT_TRUE(refusing.targets().empty());
}

// Nothing of the request has left while the connection waits: the recovery
// of a refund or a purchase must read it as never sent.
TEST_F(AgentExchange, AnAgentThatNeverAcceptsReadsAsNotRunningAfterTheTimeout) {
  fake_agent::HungListener hung;
  // The test means something only if new connections are left waiting; otherwise the request would
  // be sent and the outcome would be another one.
  ASSERT_TRUE(hung.full()) << "the system accepted every connection attempt";
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(exchange(AgentEndpoint::from_loopback_url(hung.url()).value(), "LA^", 300ms).error(),
            payment::kNotRunningText);
  // A refusal gives the same error text, so the lower bound is what shows that the time-out was
  // reached. The upper bound shows that the wait did not last until the system gave up by itself.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(AgentExchange, ASecondExchangeIsRefusedAtOnceWhileTheFirstHoldsTheAgent) {
  fake_agent::FakeAgent agent;
  fake_agent::Reply slow = fake_agent::Reply::approve({{"SUC", "00"}});
  // Keeps the first exchange open long enough for the second to be started and refused.
  slow.delay = 400ms;
  agent.push(slow);
  // Goes to the third request, since the second does not reach the agent.
  agent.push(fake_agent::Reply::approve({{"SUC", "01"}}));

  asio::io_context io;
  // Keeps run() from returning while no exchange is pending, as before the first start and between
  // the later ones.
  auto guard = asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  auto start = [&](std::string request) {
    // Shared, because the coroutine sets the value after start has returned.
    auto done = std::make_shared<std::promise<Exchange>>();
    auto future = done->get_future();
    asio::co_spawn(
        io,
        [&agent, done, request]() -> asio::awaitable<void> {
          auto result = co_await payment::easycard_agent_request(endpoint_of(agent), request, 5s);
          done->set_value(std::move(result));
        },
        asio::detached);
    return future;
  };
  auto first = start("FIRST^");
  // Once the agent has seen the first request, the busy flag is certainly held; without this wait
  // the second could win the claim.
  ASSERT_TRUE(agent.wait_for_requests(1, 5s));
  auto second = start("SECOND^");
  const auto refused = second.get();
  // A wait of zero only asks for the state: the first exchange must still be open when the refusal
  // is already there.
  EXPECT_EQ(first.wait_for(0ms), std::future_status::timeout) << "the second waited for the first";
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), payment::kEasycardBusyText);
  EXPECT_EQ(first.get().value(), (KiccResponse{{"SUC", "00"}}));
  // The claim is destroyed before the awaiting coroutine resumes and sets the promise, so after
  // first.get() the flag is free and a third exchange can start at once.
  EXPECT_EQ(start("THIRD^").get().value(), (KiccResponse{{"SUC", "01"}}));
  EXPECT_EQ(agent.targets(), (std::vector<std::string>{"/?callback=kiosk_cb&REQ=FIRST^", "/?callback=kiosk_cb&REQ=THIRD^"}));
  // Without the reset, run() would not return and the join would block for good.
  guard.reset();
  runner.join();
}

TEST_F(AgentExchange, AnAbandonedExchangeReleasesTheFlag) {
  fake_agent::FakeAgent agent;
  fake_agent::Reply silent;
  // With no answer and a time-out of 60 s, the exchange is still suspended when the test stops the
  // io_context.
  silent.behaviour = fake_agent::Reply::Behaviour::silent;
  agent.push(silent);
  {
    // Declared in the inner block so that its destructor runs before the last check. It destroys
    // the suspended coroutine, and with the frame goes the claim it holds.
    asio::io_context io;
    bool finished = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          co_await payment::easycard_agent_request(endpoint_of(agent), "LA^", 60s);
          finished = true;
        },
        asio::detached);
    std::thread runner([&] { io.run(); });
    ASSERT_TRUE(agent.wait_for_requests(1, 5s));
    EXPECT_TRUE(payment::easycard_busy_flag().load());
    // Makes run() return without finishing the coroutine; the join afterwards also makes it sound
    // to read finished on this thread.
    io.stop();
    runner.join();
    EXPECT_FALSE(finished);
  }  // the runtime goes away with the exchange still waiting
  EXPECT_FALSE(payment::easycard_busy_flag().load());
}

}  // namespace
