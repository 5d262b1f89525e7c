#pragma once
// The LAN bus: the shop's WebSocket relay. Every text message that a device
// sends on "/ws" goes, unchanged and as one frame, to every connected device,
// the sender included; "/health" answers "ok". The relay keeps no history: a
// device sees only what passes while it is connected, and one that falls more
// than 256 messages behind is disconnected (it reconnects on its own).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace gateway {

namespace asio = boost::asio;

// All IPv4 interfaces, the port the shop's devices know.
inline constexpr std::string_view kLanBusAddress = "0.0.0.0:8787";

// The largest message a device may send. The relay keeps up to 256 messages,
// so this bounds what it can hold at 256 MiB, within a 32-bit process.
inline constexpr std::size_t kLargestMessage = 1 << 20;

// What one device may hold of the relay. A shop has a handful of devices; the
// bounds keep a flood of idle or dead connections from taking every
// descriptor of the program, which the payment and journal files need too.
struct LanBusLimits {
  // A connection must have sent its whole request, and finished the upgrade
  // to "/ws", within this time of being accepted (of its previous answer, on
  // a kept-alive connection).
  std::chrono::milliseconds request_timeout{std::chrono::seconds(10)};
  // A connected device that sends nothing for half this time is pinged, and
  // is disconnected once it has sent nothing, not even the pong, for all of it.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(30)};
  // Connections open at once, upgraded or not.
  std::size_t max_connections = 128;
  // One address's share: a device opens one or two. A new connection always
  // gets in: from an address at its share it takes the place of that
  // address's longest idle one; when the relay is full, the longest idle
  // connection among the addresses holding the most gives way. The POS's own
  // address (127.0.0.1, ::1) keeps its share: a full relay does not take its
  // connections for another address's.
  std::size_t connections_per_address = 16;
  // How long the relay waits before accepting again after a failed accept
  // (descriptors or memory exhausted for a while).
  std::chrono::milliseconds accept_retry{std::chrono::milliseconds(500)};
};

// A handle on a started relay; copies share the same relay.
class LanBus {
 public:
  struct State;  // the relay's own; its tasks share it
  explicit LanBus(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Blocks until the listener is bound (its port) or binding failed (none).
  std::optional<std::uint16_t> wait_until_listening() const;

  // Closes the listener and every connection and returns once every task of
  // the relay has ended. Must not be called from a thread that runs the
  // relay's executor.
  void stop() const;

 private:
  std::shared_ptr<State> state_;
};

// Starts the relay as a detached task on `executor` and returns at once. The
// task binds `address` ("host:port"; port 0 picks a free one), writes
// "[gateway] LAN bus listening on {address}" to standard output and serves
// until stop(). When binding or serving fails it writes
// "[gateway] fatal: {error}" to standard error and ends; it never retries
// binding. A failed accept is logged and retried after `accept_retry`. Every
// descriptor it opens is close-on-exec, so programs it starts never hold the
// relay's port or connections. Call stop() before the executor's context is
// destroyed.
LanBus lan_bus_start(asio::any_io_executor executor, std::string address = std::string(kLanBusAddress),
                     LanBusLimits limits = {});

// The relay on a thread of its own, for a program whose runtime should not
// carry the bus. Destruction stops the relay and joins the thread.
class LanBusThread {
 public:
  explicit LanBusThread(std::string address = std::string(kLanBusAddress), LanBusLimits limits = {});
  ~LanBusThread();
  LanBusThread(const LanBusThread&) = delete;
  LanBusThread& operator=(const LanBusThread&) = delete;

  const LanBus& bus() const { return bus_; }

 private:
  asio::io_context io_;
  LanBus bus_;
  std::thread thread_;
};

}  // namespace gateway
