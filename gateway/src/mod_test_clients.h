#pragma once
// The relay's clients in the tests: devices on the bus, raw connections and
// HTTP requests, real sockets on loopback with blocking calls; and the count
// of this process's open descriptors and its memory, one form per system.
// The Beast code behind them is compiled once, in mod_test_clients.cpp.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/verb.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lan_bus_test {

namespace asio = boost::asio;
using asio::ip::tcp;

// A device on the bus, with blocking calls.
class Device {
 public:
  // `from`: the loopback address the device connects from (all of 127/8 is
  // this host), so that one test can be several devices of the shop.
  explicit Device(std::uint16_t port, int receive_buffer = 0, const char* from = nullptr);
  ~Device();

  void send(const std::string& text);
  void send_binary(const std::string& bytes);
  // A ping; the relay's pong is read (and passed over) by receive().
  void ping();
  // The next text message; none once the relay has closed the connection.
  std::optional<std::string> receive();
  void close();
  tcp::socket& socket();

 private:
  struct WebSocket;
  std::unique_ptr<WebSocket> ws_;
};

// A connection that sends `bytes` and then reads whatever comes.
struct RawClient {
  RawClient(std::uint16_t port, const std::string& bytes, const char* from = nullptr);
  // True once the relay has closed it, false when it is still open after `wait`.
  bool closed_by_relay(std::chrono::milliseconds wait);

  asio::io_context io;
  tcp::socket socket;
};

// A device connected as soon as the relay has room for it again.
std::unique_ptr<Device> connect_when_room(std::uint16_t port);

// An HTTP/1.1 request with no body, and its answer.
struct HttpAnswer {
  unsigned status;
  std::string body;
};
HttpAnswer http_request(std::uint16_t port, boost::beast::http::verb method, const std::string& target);

// The descriptors (on Windows the handles) this process holds open.
std::size_t open_descriptors();

// The memory this process holds in RAM now (resident set, working set).
std::size_t resident_bytes();

}  // namespace lan_bus_test
