// The relay as the shop's devices meet it: real WebSocket and HTTP clients on
// loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "gateway/lan_bus.h"
#include "mod_test_clients.h"
#include "platform/process.h"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;
using namespace std::chrono_literals;
using lan_bus_test::Device;
using lan_bus_test::http_request;
using lan_bus_test::HttpAnswer;
using lan_bus_test::open_descriptors;
using lan_bus_test::RawClient;

const std::string kUpgradeRequest =
    "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: "
    "Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: "
    "13\r\n\r\n";

// A final frame as a client sends it, text unless said: masked (with a zero
// mask, which leaves the payload as it is), its length in the fewest bytes.
std::string masked_text_frame(const std::string& payload, char first_byte = '\x81') {
  std::string frame = {first_byte};
  const std::uint64_t size = payload.size();
  if (size < 126) {
    frame += static_cast<char>(0x80 | size);
  } else if (size <= 0xFFFF) {
    frame += {'\xFE', static_cast<char>(size >> 8), static_cast<char>(size & 0xFF)};
  } else {
    frame += '\xFF';
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xFF);
  }
  return frame + std::string(4, '\0') + payload;
}

class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    relay_.emplace("127.0.0.1:0");
    const auto bound = relay_->bus().wait_until_listening();
    ASSERT_TRUE(bound);
    port_ = *bound;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[gateway] LAN bus listening on 127.0.0.1:0\n");
  }

  std::optional<gateway::LanBusThread> relay_;
  std::uint16_t port_ = 0;
};

TEST_F(Relay, EveryTextGoesToEveryConnectedDeviceTheSenderIncluded) {
  Device pos(port_), kiosk(port_);
  kiosk.send(R"({"type":"order_created","payload":{"orderNumber":"A-17"}})");
  EXPECT_EQ(kiosk.receive(), R"({"type":"order_created","payload":{"orderNumber":"A-17"}})");
  EXPECT_EQ(pos.receive(), R"({"type":"order_created","payload":{"orderNumber":"A-17"}})");
  pos.send("주문 확인");
  EXPECT_EQ(pos.receive(), "주문 확인");
  EXPECT_EQ(kiosk.receive(), "주문 확인");
}

TEST_F(Relay, ALateDeviceSeesNothingEarlierAndBinaryFramesReachNobody) {
  Device first(port_);
  first.send("before");
  ASSERT_EQ(first.receive(), "before");
  Device late(port_);
  first.send_binary(std::string("\x00\x01\x02", 3));
  late.send_binary("binary text");
  first.send("after");
  EXPECT_EQ(late.receive(), "after");
  EXPECT_EQ(first.receive(), "after");
}

TEST_F(Relay, ALargeTextArrivesAsOneFrame) {
  // A raw client, so that the frame header itself can be read.
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), port_});
  asio::write(socket, asio::buffer(std::string("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                               "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                               "Sec-WebSocket-Version: 13\r\n\r\n")));
  std::string handshake;
  const std::size_t head = asio::read_until(socket, asio::dynamic_buffer(handshake), "\r\n\r\n");
  ASSERT_EQ(handshake.substr(0, 12), "HTTP/1.1 101");
  ASSERT_EQ(handshake.size(), head);

  const std::uint64_t size = 200 * 1024;
  std::string payload(size, 'x');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
  std::string frame = {'\x81', '\xFF'};  // final text frame, masked, 64-bit length
  for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xFF);
  frame += std::string(4, '\0');  // a zero mask leaves the payload as it is
  asio::write(socket, asio::buffer(frame + payload));

  unsigned char header[10];
  asio::read(socket, asio::buffer(header));
  EXPECT_EQ(header[0], 0x81) << "one final text frame";
  EXPECT_EQ(header[1], 127) << "unmasked, 64-bit length";
  std::uint64_t length = 0;
  for (int i = 2; i < 10; ++i) length = (length << 8) | header[i];
  EXPECT_EQ(length, size);
  std::string echoed(length, '\0');
  asio::read(socket, asio::buffer(echoed));
  EXPECT_TRUE(echoed == payload);
}

// A client may send its first frame in the same write as its upgrade
// request; the frame must not be lost with the HTTP read's buffer.
TEST_F(Relay, BytesSentWithTheUpgradeRequestAreTheFirstFrame) {
  struct Case {
    const char* name;
    std::size_t payload_size;
    std::size_t sent_with_request;  // bytes of the frame in the request's write
  } cases[] = {
      {"a small frame, whole", 12, std::string::npos},
      {"a frame larger than the socket reads, whole", 100 * 1024, std::string::npos},
      {"a large frame, its start only", 200 * 1024, 1000},
  };
  for (const auto& c : cases) {
    Device other(port_);
    std::string payload(c.payload_size, 'x');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
    const std::string frame = masked_text_frame(payload);
    const std::size_t first = std::min(c.sent_with_request, frame.size());

    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), port_});
    asio::write(socket, asio::buffer(kUpgradeRequest + frame.substr(0, first)));
    std::string received;
    const std::size_t head = asio::read_until(socket, asio::dynamic_buffer(received), "\r\n\r\n");
    ASSERT_EQ(received.substr(0, 12), "HTTP/1.1 101") << c.name;
    if (first < frame.size()) asio::write(socket, asio::buffer(frame.substr(first)));

    EXPECT_TRUE(other.receive() == payload) << c.name;
    // The sender gets its own message back: header, then the payload.
    const std::size_t header = payload.size() < 126 ? 2 : payload.size() <= 0xFFFF ? 4 : 10;
    const std::size_t whole = head + header + payload.size();
    if (received.size() < whole) asio::read(socket, asio::dynamic_buffer(received), asio::transfer_exactly(whole - received.size()));
    EXPECT_TRUE(received.substr(head + header) == payload) << c.name;
  }
}

// Messages that wait for a device go out several in one write; each must
// still arrive as its own frame, whatever the size of its length field, in
// order, with the relay's pongs between them.
TEST_F(Relay, MessagesOfEveryLengthFormArriveWholeAndInOrderAmongPongs) {
  Device sender(port_), reader(port_);
  const std::size_t sizes[] = {0, 1, 125, 126, 127, 1000, 65535, 65536, 70000};
  std::vector<std::string> sent;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t size : sizes) {
      std::string text = std::to_string(sent.size()) + ":";
      text.resize(std::max(size, text.size()), static_cast<char>('a' + sent.size() % 26));
      if (size < text.size()) text = size == 0 ? "" : text.substr(0, size);
      sender.send(text);
      sent.push_back(text);
      sender.ping();
      reader.ping();
    }
  }
  for (const std::string& text : sent) {
    const auto to_reader = reader.receive();
    ASSERT_TRUE(to_reader == text) << text.size() << " bytes";
    const auto to_sender = sender.receive();
    ASSERT_TRUE(to_sender == text) << text.size() << " bytes";
  }
}

TEST_F(Relay, AMessageAboveOneMebibyteEndsItsSendersConnectionOnly) {
  Device sender(port_), other(port_);
  const std::string largest(gateway::kLargestMessage, 'a');
  sender.send(largest);
  EXPECT_TRUE(other.receive() == largest);
  EXPECT_TRUE(sender.receive() == largest);
  sender.send(std::string(gateway::kLargestMessage + 1, 'b'));
  EXPECT_EQ(sender.receive(), std::nullopt);
  Device next(port_);
  next.send("still relaying");
  EXPECT_EQ(other.receive(), "still relaying");
}

TEST_F(Relay, ASlowReaderIsDisconnectedWhileTheOthersReceiveEveryMessage) {
  constexpr int kMessages = 600;
  const std::string filler(64 * 1024, '.');
  Device slow(port_, /*receive_buffer=*/4096);
  Device sender(port_);
  std::vector<std::unique_ptr<Device>> readers;
  for (int i = 0; i < 3; ++i) readers.push_back(std::make_unique<Device>(port_));

  // The readers read everything; the sender waits for them to keep a small
  // lead so that only the stalled device falls behind.
  std::atomic<int> slowest_reader{0};
  std::vector<std::future<std::vector<int>>> received;
  auto read_all = [&](Device& device, bool counts_for_pace) {
    return std::async(std::launch::async, [&device, &slowest_reader, counts_for_pace] {
      std::vector<int> numbers;
      for (int i = 0; i < kMessages; ++i) {
        auto message = device.receive();
        if (!message) break;
        numbers.push_back(std::stoi(message->substr(0, message->find(' '))));
        if (counts_for_pace) slowest_reader.fetch_add(1);
      }
      return numbers;
    });
  };
  for (auto& reader : readers) received.push_back(read_all(*reader, true));
  auto sender_echo = read_all(sender, false);
  for (int i = 0; i < kMessages; ++i) {
    while (slowest_reader.load() < static_cast<int>(readers.size()) * (i - 32)) std::this_thread::yield();
    sender.send(std::to_string(i) + " " + filler);
  }
  std::vector<int> every(kMessages);
  for (int i = 0; i < kMessages; ++i) every[i] = i;
  for (auto& r : received) EXPECT_EQ(r.get(), every);
  EXPECT_EQ(sender_echo.get(), every);

  // The stalled device now reads: what its connection still held, in order,
  // then the end of the connection.
  std::vector<int> seen;
  while (auto message = slow.receive()) seen.push_back(std::stoi(message->substr(0, message->find(' '))));
  EXPECT_LT(seen.size(), static_cast<std::size_t>(kMessages - 256));
  for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<int>(i));
}

TEST_F(Relay, AnswersHealthUnderLoadAndTheStandardAnswersElsewhere) {
  std::atomic<bool> done{false};
  auto load = std::async(std::launch::async, [&] {
    Device a(port_), b(port_);
    auto drain = std::async(std::launch::async, [&] {
      while (auto m = b.receive()) {
        if (*m == "last") break;
      }
    });
    int sent = 0;
    while (!done.load() || sent < 500) {
      a.send("load " + std::to_string(sent++));
      if (!a.receive()) break;
    }
    a.send("last");
    drain.get();
    return sent;
  });
  for (int i = 0; i < 50; ++i) {
    const HttpAnswer health = http_request(port_, http::verb::get, "/health");
    ASSERT_EQ(health.status, 200u);
    ASSERT_EQ(health.body, "ok");
  }
  done = true;
  EXPECT_GE(load.get(), 500);

  struct Case {
    http::verb method;
    const char* target;
    unsigned status;
    const char* body;
  } cases[] = {
      {http::verb::get, "/health", 200, "ok"},
      {http::verb::get, "/health?probe=1", 200, "ok"},
      {http::verb::post, "/health", 405, ""},
      {http::verb::post, "/ws", 405, ""},
      {http::verb::get, "/healthz", 404, ""},
      {http::verb::get, "/", 404, ""},
  };
  for (const auto& c : cases) {
    const HttpAnswer answer = http_request(port_, c.method, c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_EQ(answer.body, c.body) << c.target;
  }
  // A plain GET of "/ws" is not an upgrade.
  EXPECT_EQ(http_request(port_, http::verb::get, "/ws").status, 400u);
}

TEST_F(Relay, AThousandConnectionsLeaveNoDescriptorBehind) {
  const std::size_t before = open_descriptors();
  for (int i = 0; i < 1000; ++i) {
    Device device(port_);
    if (i % 2 == 0) device.close();  // the others just drop the connection
  }
  std::size_t after = open_descriptors();
  for (int i = 0; i < 200 && after != before; ++i) {
    std::this_thread::sleep_for(10ms);
    after = open_descriptors();
  }
  EXPECT_EQ(after, before);
  Device still(port_);
  still.send("up");
  EXPECT_EQ(still.receive(), "up");
}

// A device's close frame gets the relay's close frame back: with the same
// code, or with the code the protocol gives for what is wrong with it.
TEST_F(Relay, AClosingDeviceGetsTheCloseCodeThatFitsItsCloseFrame) {
  struct Case {
    const char* name;
    std::string payload;  // the code, then the reason
    unsigned answer;
  } cases[] = {
      {"a UTF-8 reason", std::string("\x03\xE8") + "잘 가요", 1000},
      {"a reason that is not UTF-8", "\x03\xE8\xC3\x28", 1007},
      {"a code that no one may send", "\x03\xED", 1002},
  };
  for (const auto& c : cases) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), port_});
    asio::write(socket, asio::buffer(kUpgradeRequest + masked_text_frame(c.payload, '\x88')));
    std::string received;
    const std::size_t head = asio::read_until(socket, asio::dynamic_buffer(received), "\r\n\r\n");
    if (received.size() < head + 4) {
      asio::read(socket, asio::dynamic_buffer(received), asio::transfer_exactly(head + 4 - received.size()));
    }
    const std::string close = received.substr(head, 4);
    EXPECT_EQ(close.substr(0, 2), "\x88\x02") << c.name;
    EXPECT_EQ(static_cast<unsigned char>(close[2]) << 8 | static_cast<unsigned char>(close[3]), c.answer) << c.name;
  }
}

TEST_F(Relay, StoppingClosesEveryConnection) {
  Device device(port_);
  device.send("x");
  ASSERT_EQ(device.receive(), "x");
  relay_.reset();
  EXPECT_EQ(device.receive(), std::nullopt);
}

TEST(RelayLimits, ConnectionsThatNeverFinishTheirUpgradeOrMissPingsAreEnded) {
  gateway::LanBusThread relay("127.0.0.1:0", {.request_timeout = 300ms, .idle_timeout = 400ms});
  const std::uint16_t port = relay.bus().wait_until_listening().value();
  // A device that reads answers the relay's pings and stays.
  Device live(port);
  auto live_reads = std::async(std::launch::async, [&] { return live.receive(); });

  RawClient silent(port, "");
  RawClient half_request(port, "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  RawClient kept_alive(port, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  RawClient never_answers_pings(port, kUpgradeRequest);
  EXPECT_TRUE(silent.closed_by_relay(5s));
  EXPECT_TRUE(half_request.closed_by_relay(5s));
  EXPECT_TRUE(kept_alive.closed_by_relay(5s));
  EXPECT_TRUE(never_answers_pings.closed_by_relay(5s));

  Device sender(port);
  sender.send("still here");
  EXPECT_EQ(live_reads.get(), "still here");
}

// A full relay where every address holds one connection and none is known to
// the shop yet: each newcomer still gets in, and the POS's own connection is
// never the one that gives way.
TEST(RelayLimits, ANewcomerToAFullRelayAlwaysGetsInAndThePosKeepsItsShare) {
  testing::internal::CaptureStderr();
  gateway::LanBusThread relay("127.0.0.1:0",
                              {.max_connections = 4, .connections_per_address = 2, .established_after = 1h});
  const std::uint16_t port = relay.bus().wait_until_listening().value();
  Device pos(port, 0, "127.0.0.1");
  Device busy(port, 0, "127.0.0.2"), quiet(port, 0, "127.0.0.3"), later(port, 0, "127.0.0.4");
  busy.send("busy");
  ASSERT_EQ(busy.receive(), "busy");
  ASSERT_EQ(pos.receive(), "busy");

  // The idlest of the others gives way, not the POS that has sent nothing.
  std::vector<std::unique_ptr<Device>> newcomers;
  for (int i = 0; i < 10; ++i) {
    const std::string from = "127.0.1." + std::to_string(i + 1);
    newcomers.push_back(std::make_unique<Device>(port, 0, from.c_str()));
    newcomers.back()->send("from " + from);
    EXPECT_EQ(newcomers.back()->receive(), "from " + from);
    EXPECT_EQ(pos.receive(), "from " + from);
  }
  EXPECT_EQ(quiet.receive(), "busy");
  EXPECT_EQ(quiet.receive(), std::nullopt);
  // A second connection of the POS takes another device's place; a third,
  // above its share, takes the place of its own idlest.
  Device second(port, 0, "127.0.0.1");
  second.send("second");
  EXPECT_EQ(pos.receive(), "second");
  Device third(port, 0, "127.0.0.1");
  EXPECT_EQ(pos.receive(), std::nullopt);
  third.send("third");
  EXPECT_EQ(second.receive(), "second");
  EXPECT_EQ(second.receive(), "third");
  EXPECT_EQ(newcomers.back()->receive(), "second");
  EXPECT_EQ(newcomers.back()->receive(), "third");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.rfind("[gateway] closing the longest idle connection of 127.0.0.3 to make room\n", 0), 0u) << log;
  EXPECT_EQ(log.find("127.0.0.1 to make room"), std::string::npos) << "the POS gave way for another address";
}

TEST(RelayLimits, OnAFullRelayTheIdlestConnectionOfTheLargestHoldersGivesWay) {
  gateway::LanBusThread relay("127.0.0.1:0",
                              {.max_connections = 4, .connections_per_address = 4, .established_after = 1h});
  const std::uint16_t port = relay.bus().wait_until_listening().value();
  Device idlest(port, 0, "127.0.0.3");
  Device first_of_two(port, 0, "127.0.0.2"), second_of_two(port, 0, "127.0.0.2");
  Device other(port, 0, "127.0.0.4");
  // The address holding two gives up its idlest, though another is idler.
  Device newcomer(port, 0, "127.0.0.5");
  EXPECT_EQ(first_of_two.receive(), std::nullopt);
  // Now each holds one: the idlest of them all gives way.
  Device next(port, 0, "127.0.0.6");
  EXPECT_EQ(idlest.receive(), std::nullopt);
  next.send("served");
  for (Device* device : {&second_of_two, &other, &newcomer, &next}) EXPECT_EQ(device->receive(), "served");
}

// Hosts that open connections and leave them idle, every address at its
// share, cannot keep "/health" or a device from being answered.
TEST(RelayLimits, AFullRelayStillAnswersHealthAndServesANewDevice) {
  gateway::LanBusThread relay("127.0.0.1:0", {.max_connections = 8, .connections_per_address = 2});
  const std::uint16_t port = relay.bus().wait_until_listening().value();
  std::vector<std::unique_ptr<RawClient>> flood;
  for (int host = 2; host < 12; ++host) {
    const std::string from = "127.0.0." + std::to_string(host);
    for (int i = 0; i < 2; ++i) flood.push_back(std::make_unique<RawClient>(port, "", from.c_str()));
  }
  for (int i = 0; i < 3; ++i) {
    const HttpAnswer health = http_request(port, http::verb::get, "/health");
    EXPECT_EQ(health.status, 200u);
    EXPECT_EQ(health.body, "ok");
  }
  Device device(port, 0, "127.0.0.2");
  device.send("in");
  EXPECT_EQ(device.receive(), "in");
}

TEST(RelayLimits, OneAddressHoldsOnlyItsShareAndEveryOtherDeviceStillConnects) {
  testing::internal::CaptureStderr();
  gateway::LanBusThread relay("127.0.0.1:0",
                              {.max_connections = 8, .connections_per_address = 4, .established_after = 1h});
  const std::uint16_t port = relay.bus().wait_until_listening().value();
  // One host opens connections and leaves them idle, as many as it likes.
  std::vector<std::unique_ptr<RawClient>> flood;
  for (int i = 0; i < 4; ++i) flood.push_back(std::make_unique<RawClient>(port, "", "127.0.0.2"));
  Device busy_host(port, 0, "127.0.0.2");  // its longest idle connection gives way
  EXPECT_TRUE(flood[0]->closed_by_relay(3s));
  busy_host.send("from the busy host");
  EXPECT_EQ(busy_host.receive(), "from the busy host");

  // While it holds its share, the shop's devices connect and are served.
  Device pos(port, 0, "127.0.0.1");
  Device kiosk(port, 0, "127.0.0.3");
  Device counter(port, 0, "127.0.0.1");
  Device display(port, 0, "127.0.0.1");
  kiosk.send("주문");
  for (Device* device : {&pos, &kiosk, &busy_host}) EXPECT_EQ(device->receive(), "주문");
  // The relay is full (4 + 3 + 1): a new address still gets in, and the
  // address holding the most gives up its longest idle one.
  Device tablet(port, 0, "127.0.0.4");
  EXPECT_TRUE(flood[1]->closed_by_relay(3s));
  tablet.send("호출");
  for (Device* device : {&pos, &kiosk, &busy_host, &tablet}) EXPECT_EQ(device->receive(), "호출");
  // So does a fifth address, twice: the busy host holds the most but for the
  // POS, whose share is kept.
  RawClient fifth(port, kUpgradeRequest, "127.0.0.5");
  EXPECT_TRUE(flood[2]->closed_by_relay(3s));
  RawClient second_of_fifth(port, kUpgradeRequest, "127.0.0.5");
  EXPECT_TRUE(flood[3]->closed_by_relay(3s));
  EXPECT_FALSE(fifth.closed_by_relay(200ms));
  EXPECT_FALSE(second_of_fifth.closed_by_relay(200ms));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[gateway] closing the longest idle connection of 127.0.0.2 to make room\n"
            "[gateway] closing the longest idle connection of 127.0.0.2 to make room\n");
}

TEST(RelayStart, ATakenPortGivesOneFatalLineAndNoRetry) {
  asio::io_context io;
  tcp::acceptor taken(io, {asio::ip::address_v4::loopback(), 0});
  const std::string address = "127.0.0.1:" + std::to_string(taken.local_endpoint().port());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    gateway::LanBusThread relay(address);
    EXPECT_EQ(relay.bus().wait_until_listening(), std::nullopt);
    std::this_thread::sleep_for(200ms);
  }
  // "Address already in use (os error 98)" on Linux.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[gateway] fatal: " + platform::os_error_text(asio::error::address_in_use) + "\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
