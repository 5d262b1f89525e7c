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
// so this bounds what it can hold at 256 MiB, within a 32-bit process: the
// messages in writes still under way count against the same 256 MiB, and once
// they would pass it, a connection whose write still holds a message that the
// relay no longer keeps is as far behind as a lagging one, and is closed.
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
  // A device that takes nothing of a write for this long (it stopped reading,
  // though it may still send) is disconnected.
  std::chrono::milliseconds write_timeout{std::chrono::seconds(10)};
  // Connections open at once, upgraded or not.
  std::size_t max_connections = 128;
  // One address's share: a device opens one or two. A new connection from an
  // address at its share takes the place of that address's longest idle one.
  std::size_t connections_per_address = 16;
  // When the relay is full, a new connection takes the place of one that
  // ranks below it, else of its own address's longest idle one, or is
  // refused. The POS's own address (127.0.0.1, ::1) ranks first, then the
  // devices the shop knows, in the order it came to know them, then every
  // other address: a flood of newcomers cannot push out the devices that
  // were there before it. A device becomes known once a connection of its
  // address has lived this long and a message has gone to it or come from it.
  std::chrono::milliseconds established_after{std::chrono::seconds(5)};
  // Places one address takes of other addresses' connections in a second,
  // and places that newcomers from addresses the shop does not know take
  // between them in a second; beyond, a newcomer is refused.
  std::size_t places_taken_per_address_per_second = 2;
  std::size_t places_taken_per_second = 16;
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
