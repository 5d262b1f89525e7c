/*
 * Tests the agent probe against local listeners that misbehave, and the decoding of the status
 * page from bytes and a content type alone. The probe tests check that a hung or closing agent is
 * told apart by probe state and message; the decoding test runs a table of bodies and headers.
 */
#include "payment/module_status.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "fake_agent/fake_agent.h"

namespace {

namespace asio = boost::asio;
namespace payment = hardware::payment;

// Runs one probe to its end on a private io_context. run() returns only when no work is left, so
// the references captured by the coroutine stay valid throughout.
payment::EasyCardStatus probe(const std::string& url) {
  asio::io_context io;
  payment::EasyCardStatus status;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        status = co_await payment::probe_payment_module(payment::AgentEndpoint::from_loopback_url(url).value(), false);
      },
      asio::detached);
  io.run();
  return status;
}

// The whole command's answers are tested through the command runner; these
// are the failures it cannot easily stage. An agent too busy to accept a
// connection is alive: it must not read as a refused port, which the
// interface answers with a restart.
TEST(ProbePaymentModule, TellsAnAgentTooBusyToAcceptOrThatHangsUpFromARefusedPort) {
  fake_agent::HungListener hung;
  // Without a full backlog the connection would be accepted and the test would stage a different
  // failure, so it stops here.
  ASSERT_TRUE(hung.full()) << "the system accepted every connection attempt";
  const auto busy = probe(hung.url());
  EXPECT_EQ(busy.probe, payment::AgentProbe::timed_out);
  EXPECT_FALSE(busy.easycard_running);
  EXPECT_EQ(busy.message, payment::kTimeoutText);

  // This agent accepts the connection and closes it without a reply, which is neither a refusal
  // nor a time-out.
  fake_agent::FakeAgent closing;
  fake_agent::Reply close;
  close.behaviour = fake_agent::Reply::Behaviour::close;
  closing.set_status_page(close);
  const auto closed = probe(closing.url());
  EXPECT_EQ(closed.probe, payment::AgentProbe::failed);
  EXPECT_FALSE(closed.easycard_running);
  EXPECT_EQ(closed.message, payment::kHttpErrorText);
}

TEST(DecodeStatusBody, ByteOrderMarkFirstThenTheCharsetElseUtf8) {
  const std::string service = "Kicc Card Approval Service";
  // The second and fourth rows name a charset that contradicts the byte order mark, and the mark
  // wins. An unknown charset falls back to UTF-8, where BD and C2 each become a replacement
  // character.
  struct Case {
    std::string body;
    std::string content_type;
    std::string text;
  } cases[] = {
      {service, "", service},
      {fake_agent::encode_text(service, "utf-16le-bom"), "text/html; charset=euc-kr", service},
      {fake_agent::encode_text(service, "utf-16be-bom"), "", service},
      {fake_agent::encode_text("x", "utf-8-bom"), "text/plain; charset=utf-16le", "x"},
      {fake_agent::encode_text("\xEC\x8A\xB9\xEC\x9D\xB8", "euc-kr"), "text/html; Charset=\"EUC-KR\"", "승인"},
      {fake_agent::encode_text("\xEC\x8A\xB9\xEC\x9D\xB8", "euc-kr"), "text/html; charset=ks_c_5601-1987", "승인"},
      {std::string("O\0K\0", 4), "text/plain; charset=utf-16", "OK"},
      {std::string("\0O\0K", 4), "text/plain;charset=UTF-16BE", "OK"},
      {"\xBD\xC2", "text/html; charset=nonsense", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"abc", "text/html; charset=iso-2022-kr", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(payment::decode_status_body(c.body, c.content_type), c.text) << c.content_type;
}

}  // namespace
