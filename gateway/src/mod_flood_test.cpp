// The relay under a flood: addresses that connect and reconnect without end,
// and devices that stop reading, while the shop's own devices go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gateway/lan_bus.h"
#include "mod_test_clients.h"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using lan_bus_test::Device;
using lan_bus_test::RawClient;

const std::string kUpgradeRequest =
    "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
// A client's ping: masked, with no payload.
const std::string kPing("\x89\x80\0\0\0\0", 6);

// One address of a flood: it connects, asks for the upgrade and pings in the
// same write, and after a moment, or as soon as the relay closes it, pauses
// and connects again.
class Churner {
 public:
  Churner(asio::io_context& io, std::uint16_t port, const std::string& from, std::atomic<int>& connections)
      : socket_(io),
        hold_(io),
        pause_(io),
        relay_(asio::ip::address_v4::loopback(), port),
        from_(asio::ip::make_address_v4(from)),
        connections_(connections) {}

  void connect() {
    boost::system::error_code error;
    socket_ = tcp::socket(socket_.get_executor());
    socket_.open(tcp::v4(), error);
    if (!error) socket_.bind({from_, 0}, error);
    if (error) return again();
    socket_.async_connect(relay_, [this](const boost::system::error_code& error) {
      if (error) return again();
      ++connections_;
      hold_.expires_after(300ms);
      hold_.async_wait([this](const boost::system::error_code& error) {
        if (!error) socket_.close();
      });
      asio::async_write(socket_, asio::buffer(upgrade_and_ping_),
                        [this](const boost::system::error_code& error, std::size_t) {
                          if (error) return again();
                          read();
                        });
    });
  }

 private:
  void read() {
    socket_.async_read_some(asio::buffer(bytes_), [this](const boost::system::error_code& error, std::size_t) {
      if (!error) return read();
      again();
    });
  }
  void again() {
    hold_.cancel();
    boost::system::error_code ignored;
    socket_.close(ignored);
    pause_.expires_after(100ms);
    pause_.async_wait([this](const boost::system::error_code& error) {
      if (!error) connect();
    });
  }

  const std::string upgrade_and_ping_ = kUpgradeRequest + kPing;
  tcp::socket socket_;
  asio::steady_timer hold_;
  asio::steady_timer pause_;
  const tcp::endpoint relay_;
  const asio::ip::address_v4 from_;
  std::atomic<int>& connections_;
  char bytes_[4096];
};

// Waits until `done` holds, or fails the test after `limit`.
template <class Done>
void wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Done done,
              std::chrono::seconds limit = 30s) {
  ASSERT_TRUE(changed.wait_for(lock, limit, done));
}

// An idle kitchen display, which reconnects a second after each close, and
// the POS publishing an order a second: the display receives every order
// while 199 other addresses connect, ping and reconnect without end.
TEST(RelayFlood, TheShopsKitchenDisplayReceivesEveryOrderWhileManyAddressesChurn) {
  constexpr int kOrders = 8;
  testing::internal::CaptureStderr();  // the refusals of the flood
  std::optional<gateway::LanBusThread> relay(std::in_place, "127.0.0.1:0",
                                             gateway::LanBusLimits{.established_after = 1s});
  const std::uint16_t port = relay->bus().wait_until_listening().value();
  Device pos(port, 0, "127.0.0.1");

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
  int connections = 0;
  std::atomic<bool> stopping{false};
  std::thread display([&] {
    while (!stopping) {
      std::optional<Device> device;
      try {
        device.emplace(port, 0, "127.0.7.7");
      } catch (const std::exception&) {
        std::this_thread::sleep_for(1s);
        continue;
      }
      {
        std::lock_guard lock(mutex);
        ++connections;
        changed.notify_all();
      }
      while (auto message = device->receive()) {
        std::lock_guard lock(mutex);
        seen.push_back(*message);
        changed.notify_all();
      }
      if (!stopping) std::this_thread::sleep_for(1s);
    }
  });
  auto has_seen = [&](const std::string& message) {
    return std::find(seen.begin(), seen.end(), message) != seen.end();
  };

  std::unique_lock lock(mutex);
  wait_for(lock, changed, [&] { return connections == 1; });
  // The display has lived its first second and has received a message: the
  // shop knows it before the flood.
  lock.unlock();
  std::this_thread::sleep_for(1s);
  pos.send("open");
  lock.lock();
  wait_for(lock, changed, [&] { return has_seen("open"); });
  lock.unlock();

  asio::io_context flood_io;
  std::atomic<int> flood_connections{0};
  std::vector<std::unique_ptr<Churner>> flood;
  for (int i = 1; i <= 199; ++i) {
    flood.push_back(std::make_unique<Churner>(flood_io, port, "127.0.1." + std::to_string(i), flood_connections));
    flood.back()->connect();
  }
  std::thread flooding([&] { flood_io.run(); });
  // The relay is full of the flood (128 places), and it goes on.
  const auto flood_deadline = Clock::now() + 30s;
  while (flood_connections < 600 && Clock::now() < flood_deadline) std::this_thread::sleep_for(10ms);
  EXPECT_GE(flood_connections, 600);

  for (int order = 1; order <= kOrders; ++order) {
    pos.send("order " + std::to_string(order));
    std::this_thread::sleep_for(1s);
  }
  lock.lock();
  EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return has_seen("order " + std::to_string(kOrders)); }));
  const int display_connections = connections;
  const std::vector<std::string> display_seen = seen;
  lock.unlock();

  flood_io.stop();
  flooding.join();
  stopping = true;
  relay.reset();
  display.join();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(display_connections, 1) << "the display was closed " << display_connections - 1 << " times";
  for (int order = 1; order <= kOrders; ++order) {
    const std::string text = "order " + std::to_string(order);
    EXPECT_TRUE(std::find(display_seen.begin(), display_seen.end(), text) != display_seen.end()) << text;
  }
}

// Readers that stop reading, each with a write of the largest messages under
// way, cannot take the relay past its budget, while a device that reads
// gets every message.
TEST(RelayFlood, StalledReadersOfTheLargestMessagesKeepTheRelayWithinItsBudget) {
  constexpr int kMessages = 450;
  constexpr std::size_t kStalled = 126;  // with the sender and the reader, every place of the relay
  constexpr std::size_t kMiB = 1 << 20;
  // The relay's 256 messages of a mebibyte; the clients' buffers and this
  // process's own memory take some of the rest.
  constexpr std::size_t kBudget = 256 * kMiB;
  constexpr std::size_t kBesides = 32 * kMiB;
  // Only the budget may end the stalled readers here.
  gateway::LanBusThread relay("127.0.0.1:0", {.idle_timeout = 1h, .write_timeout = 1h});
  const std::uint16_t port = relay.bus().wait_until_listening().value();
  const std::size_t before = lan_bus_test::resident_bytes();
  std::atomic<std::size_t> most{before};
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done) {
      most = std::max(most.load(), lan_bus_test::resident_bytes());
      std::this_thread::sleep_for(5ms);
    }
  });

  Device pos(port, 0, "127.0.0.1");
  Device kitchen(port, 0, "127.0.0.9");
  std::atomic<int> kitchen_read{0};
  auto kitchen_reads = std::async(std::launch::async, [&] {
    std::vector<int> numbers;
    for (int i = 0; i < kMessages; ++i) {
      auto message = kitchen.receive();
      if (!message) break;
      numbers.push_back(std::stoi(message->substr(0, message->find(' '))));
      ++kitchen_read;
    }
    return numbers;
  });
  auto pos_echo = std::async(std::launch::async, [&] {
    int echoed = 0;
    while (echoed < kMessages && pos.receive()) ++echoed;
    return echoed;
  });

  // Connections that ask for the upgrade and never read a byte.
  std::vector<std::unique_ptr<RawClient>> stalled;
  std::string message(gateway::kLargestMessage, '.');
  for (int i = 0; i < kMessages; ++i) {
    // They come one by one, so that each one's write holds messages of its own.
    if (stalled.size() < kStalled) {
      const std::string from = "127.0.2." + std::to_string(1 + stalled.size() % 8);
      stalled.push_back(std::make_unique<RawClient>(port, kUpgradeRequest, from.c_str()));
    }
    while (kitchen_read < i - 8) std::this_thread::sleep_for(1ms);
    const std::string number = std::to_string(i) + " ";
    message.replace(0, number.size(), number);
    pos.send(message);
  }
  std::vector<int> every(kMessages);
  for (int i = 0; i < kMessages; ++i) every[i] = i;
  EXPECT_EQ(kitchen_reads.get(), every);
  EXPECT_EQ(pos_echo.get(), kMessages);
  done = true;
  sampler.join();
  EXPECT_LE(most - before, kBudget + kBesides) << (most - before) / kMiB << " MiB more at most";
}

// A device that stops reading but goes on sending (its pings keep the idle
// timeout away) is closed once the relay's write to it has made no progress
// for the write timeout.
TEST(RelayFlood, AReaderThatStopsIsClosedThoughItStillSends) {
  gateway::LanBusThread relay("127.0.0.1:0", {.write_timeout = 300ms});
  const std::uint16_t port = relay.bus().wait_until_listening().value();
  Device pos(port, 0, "127.0.0.1");
  RawClient stopped(port, kUpgradeRequest, "127.0.0.5");
  // More than the system's buffers between the two hold.
  const std::string message(gateway::kLargestMessage, '.');
  for (int i = 0; i < 24; ++i) {
    pos.send(message);
    ASSERT_TRUE(pos.receive());
  }
  // Once the relay has closed the connection, a ping meets a reset.
  boost::system::error_code error;
  for (const auto deadline = Clock::now() + 20s; !error && Clock::now() < deadline;) {
    asio::write(stopped.socket, asio::buffer(kPing), error);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(error.failed()) << "still open";
}

}  // namespace
