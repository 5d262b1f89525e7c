// Load client of the LAN bus: 30 devices each send 200 envelopes through a
// relay while every device reads everything; the same load runs against our
// relay (started through pos_invoke --lan-port, on its own thread) and
// against the reference relay written with the ws package (node), in the
// same run. Prints throughput and delivery latency of each and their ratio.
// Loopback only: each device connects from its own loopback address
// (127.0.0.2, 127.0.0.3, ...), as the shop's devices come from addresses of
// their own and the relay shares its places per address. Every round is
// bounded in count and time: a round that cannot finish (a device refused or
// dropped, the relays stalled) ends the benchmark with an error.
//
//   lan_bus_bench [--rounds N]     (run `npm ci` in gateway/bench first)
#include <sys/socket.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "piped_process.h"
#include "testkit/free_port.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int kDevices = 30;
constexpr int kMessagesPerDevice = 200;
constexpr int kDeliveriesPerDevice = kDevices * kMessagesPerDevice;
// Each device keeps at most this many of its own envelopes unconfirmed, so
// that the load stays far below the relay's 256-message window.
constexpr int kWindow = 4;
constexpr std::size_t kEnvelopeSize = 256;
// A round in which no device receives anything for this long has stalled.
constexpr auto kStallLimit = std::chrono::seconds(10);

struct Figures {
  std::string failure;  // why the round could not run; empty when it did
  std::size_t deliveries = 0;
  std::size_t expected = 0;
  double seconds = 0;
  double p50_us = 0;
  double p99_us = 0;
  double deliveries_per_second() const { return seconds > 0 ? deliveries / seconds : 0; }
};

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// "device seq sent_ns" padded to an envelope's usual size.
std::string envelope(int device, int seq) {
  std::string text = std::to_string(device) + " " + std::to_string(seq) + " " + std::to_string(now_ns()) +
                     R"( {"type":"order_created","storeId":"store-1","source":"bench","payload":{"items":[)";
  text.resize(kEnvelopeSize, ' ');
  return text;
}

struct Device {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  std::atomic<int> own_echoes{0};
  std::vector<std::int64_t> latencies_ns;
  std::atomic<std::size_t> received{0};
  std::string error;  // what ended its connection early
};

// The loopback address device `id` connects from.
asio::ip::address_v4 device_address(int id) {
  return asio::ip::make_address_v4(asio::ip::address_v4::loopback().to_uint() + 1 + id);
}

// Ends every device's connection once nothing has been delivered for
// kStallLimit: the blocked reads and writes then fail and the round ends.
class StallWatch {
 public:
  explicit StallWatch(std::vector<std::unique_ptr<Device>>& devices)
      : devices_(devices), thread_([this] { watch(); }) {}
  ~StallWatch() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  bool stalled() const { return stalled_; }

 private:
  std::size_t delivered() const {
    std::size_t sum = 0;
    for (const auto& device : devices_) sum += device->received.load();
    return sum;
  }
  void watch() {
    std::unique_lock lock(mutex_);
    std::size_t last = delivered();
    auto last_progress = Clock::now();
    while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return done_; })) {
      if (const std::size_t now = delivered(); now != last) {
        last = now;
        last_progress = Clock::now();
      } else if (Clock::now() - last_progress > kStallLimit) {
        stalled_ = true;
        for (auto& device : devices_) ::shutdown(device->ws.next_layer().native_handle(), SHUT_RDWR);
        return;
      }
    }
  }
  std::vector<std::unique_ptr<Device>>& devices_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<bool> stalled_{false};
  std::thread thread_;
};

Figures run_load(std::uint16_t port) {
  Figures figures;
  std::vector<std::unique_ptr<Device>> devices;
  for (int i = 0; i < kDevices; ++i) {
    auto device = std::make_unique<Device>();
    auto& socket = device->ws.next_layer();
    try {
      socket.open(tcp::v4());
      socket.bind({device_address(i), 0});
      socket.connect({asio::ip::address_v4::loopback(), port});
      socket.set_option(tcp::no_delay(true));
      device->ws.handshake("127.0.0.1", "/ws");
    } catch (const std::exception& e) {
      figures.failure = "device " + std::to_string(i) + " from " + device_address(i).to_string() +
                        " could not connect: " + e.what();
      return figures;
    }
    device->ws.text(true);
    device->latencies_ns.reserve(kDeliveriesPerDevice);
    devices.push_back(std::move(device));
  }

  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int id = 0; id < kDevices; ++id) {
    Device& device = *devices[id];
    threads.emplace_back([&device, &go, id] {  // reader
      while (!go.load()) std::this_thread::yield();
      beast::flat_buffer buffer;
      while (device.received < kDeliveriesPerDevice) {
        beast::error_code error;
        device.ws.read(buffer, error);
        if (error) {
          device.error = error.message();
          break;
        }
        const auto received_ns = now_ns();
        const std::string_view text(static_cast<const char*>(buffer.data().data()), buffer.size());
        int from = -1;
        std::int64_t sent_ns = 0;
        const auto first = text.find(' '), second = text.find(' ', first + 1), third = text.find(' ', second + 1);
        std::from_chars(text.data(), text.data() + first, from);
        std::from_chars(text.data() + second + 1, text.data() + third, sent_ns);
        device.latencies_ns.push_back(received_ns - sent_ns);
        ++device.received;
        if (from == id) {
          device.own_echoes.fetch_add(1);
          device.own_echoes.notify_one();
        }
        buffer.consume(buffer.size());
      }
      device.own_echoes.store(kMessagesPerDevice + kWindow);  // release a waiting writer
      device.own_echoes.notify_one();
    });
    threads.emplace_back([&device, &go, id] {  // writer
      while (!go.load()) std::this_thread::yield();
      for (int seq = 0; seq < kMessagesPerDevice; ++seq) {
        for (int echoed = device.own_echoes.load(); echoed < seq - kWindow + 1; echoed = device.own_echoes.load()) {
          device.own_echoes.wait(echoed);
        }
        beast::error_code error;
        device.ws.write(asio::buffer(envelope(id, seq)), error);
        if (error) break;
      }
    });
  }
  const auto start = Clock::now();
  bool stalled = false;
  {
    StallWatch watch(devices);
    go = true;
    for (auto& thread : threads) thread.join();
    stalled = watch.stalled();
  }
  const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();

  for (int id = 0; id < kDevices && figures.failure.empty(); ++id) {
    const Device& device = *devices[id];
    if (device.received == kDeliveriesPerDevice) continue;
    figures.failure = "device " + std::to_string(id) + " from " + device_address(id).to_string() + " received " +
                      std::to_string(device.received.load()) + " of " + std::to_string(kDeliveriesPerDevice) +
                      " messages" + (stalled ? ", nothing delivered for " + std::to_string(kStallLimit.count()) + " s" : "") +
                      (device.error.empty() ? "" : " (" + device.error + ")");
  }
  figures.expected = static_cast<std::size_t>(kDevices) * kDeliveriesPerDevice;
  figures.seconds = seconds;
  std::vector<std::int64_t> all;
  for (auto& device : devices) {
    figures.deliveries += device->received;
    all.insert(all.end(), device->latencies_ns.begin(), device->latencies_ns.end());
    beast::error_code ignored;
    device->ws.next_layer().close(ignored);
  }
  if (!all.empty()) {
    auto at = [&all](double q) {
      const auto k = static_cast<std::size_t>(q * (all.size() - 1));
      std::nth_element(all.begin(), all.begin() + k, all.end());
      return all[k] / 1000.0;
    };
    figures.p50_us = at(0.50);
    figures.p99_us = at(0.99);
  }
  return figures;
}

// A relay that neither says where it listens nor ends (ours, when its port is
// taken, writes its fatal line and waits on) must not hold the benchmark:
// after this long it ends with an error. The relays then end too, their
// input closed.
constexpr auto kStartLimit = std::chrono::seconds(30);

class StartLimit {
 public:
  explicit StartLimit(std::string relay) : thread_([this, relay = std::move(relay)] {
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, kStartLimit, [this] { return done_; })) return;
    std::fflush(stdout);
    std::fprintf(stderr, "lan_bus_bench: %s did not start within %lld s\n", relay.c_str(),
                 static_cast<long long>(kStartLimit.count()));
    std::_Exit(1);
  }) {}
  ~StartLimit() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

// Reads lines until the relay says where it listens; the port, or 0.
std::uint16_t wait_until_listening(testkit::PipedProcess& relay, const std::string& prefix, const char* name) {
  StartLimit limit(name);
  for (int i = 0; i < 10; ++i) {
    const std::string line = relay.read_line();
    if (line.empty()) return 0;
    if (line.rfind(prefix, 0) == 0) return static_cast<std::uint16_t>(std::atoi(line.c_str() + prefix.size()));
  }
  return 0;
}

void print(const char* name, const Figures& f) {
  std::printf("%-10s %9zu/%zu deliveries  %6.3f s  %10.0f deliveries/s  p50 %8.1f us  p99 %8.1f us\n", name,
              f.deliveries, f.expected, f.seconds, f.deliveries_per_second(), f.p50_us, f.p99_us);
  std::fflush(stdout);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One relay's figures over the rounds.
struct Series {
  const char* name;
  std::vector<double> rate, p99;
  // False, with the reason on standard error, when the round could not run.
  bool add(int round, const Figures& f) {
    if (!f.failure.empty()) {
      std::fprintf(stderr, "lan_bus_bench: round %d (%s) could not run: %s\n", round + 1,
                   name, f.failure.c_str());
      return false;
    }
    print(name, f);
    rate.push_back(f.deliveries_per_second());
    p99.push_back(f.p99_us);
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  if (argc == 3 && std::string(argv[1]) == "--rounds") rounds = std::clamp(std::atoi(argv[2]), 1, 10);
  std::printf("%d devices x %d envelopes of %zu bytes, window %d per device, %d rounds\n", kDevices,
              kMessagesPerDevice, kEnvelopeSize, kWindow, rounds);

  Series ours{"ours", {}, {}}, reference{"reference", {}, {}};
  std::signal(SIGPIPE, SIG_IGN);  // a connection the relay closed fails its write instead
  for (int round = 0; round < rounds; ++round) {
    {
      const std::uint16_t port = testkit::free_port();
      testkit::PipedProcess relay(MIRELUND_BIN_DIR "/pos_invoke", {"--lan-port", std::to_string(port)});
      if (!wait_until_listening(relay, "[gateway] LAN bus listening on 0.0.0.0:", "our relay")) {
        std::fprintf(stderr, "lan_bus_bench: our relay did not start\n");
        return 1;
      }
      if (!ours.add(round, run_load(port))) return 1;
    }
    {
      testkit::PipedProcess relay("node", {LAN_BUS_BENCH_DIR "/reference_relay.mjs", "0"});
      const std::uint16_t port = wait_until_listening(relay, "listening ", "the reference relay");
      if (!port) {
        std::fprintf(stderr, "lan_bus_bench: the reference relay did not start (npm ci in gateway/bench?)\n");
        return 1;
      }
      if (!reference.add(round, run_load(port))) return 1;
    }
  }
  std::printf("median throughput: ours %.0f, reference %.0f deliveries/s, ratio %.2f\n", median(ours.rate),
              median(reference.rate), median(ours.rate) / median(reference.rate));
  std::printf("median p99 latency: ours %.1f us, reference %.1f us\n", median(ours.p99), median(reference.p99));
  return 0;
}
