#pragma once
// The relay's clients in the tests: devices on the bus and raw connections,
// real sockets on loopback with blocking calls; and the count of this
// process's open descriptors and its memory, one form per system.

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace lan_bus_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

// A device on the bus, with blocking calls.
class Device {
 public:
  // `from`: the loopback address the device connects from (all of 127/8 is
  // this host), so that one test can be several devices of the shop.
  explicit Device(std::uint16_t port, int receive_buffer = 0, const char* from = nullptr) {
    auto& socket = ws_.next_layer();
    socket.open(tcp::v4());
    if (receive_buffer > 0) socket.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
    if (from) socket.bind({asio::ip::make_address_v4(from), 0});
    socket.connect({asio::ip::address_v4::loopback(), port});
    ws_.read_message_max(4 << 20);
    ws_.handshake("127.0.0.1", "/ws");
  }

  void send(const std::string& text) {
    ws_.text(true);
    ws_.write(asio::buffer(text));
  }
  void send_binary(const std::string& bytes) {
    ws_.binary(true);
    ws_.write(asio::buffer(bytes));
  }
  // A ping; the relay's pong is read (and passed over) by receive().
  void ping() { ws_.ping({}); }
  // The next text message; none once the relay has closed the connection.
  std::optional<std::string> receive() {
    beast::flat_buffer buffer;
    beast::error_code error;
    ws_.read(buffer, error);
    if (error) return std::nullopt;
    return beast::buffers_to_string(buffer.data());
  }
  void close() { ws_.close(websocket::close_code::normal); }
  tcp::socket& socket() { return ws_.next_layer(); }

 private:
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_{io_};
};

// A connection that sends `bytes` and then reads whatever comes; true once
// the relay has closed it, false when it is still open after `wait`.
struct RawClient {
  RawClient(std::uint16_t port, const std::string& bytes, const char* from = nullptr) : socket(io) {
    socket.open(tcp::v4());
    if (from) socket.bind({asio::ip::make_address_v4(from), 0});
    socket.connect({asio::ip::address_v4::loopback(), port});
    if (!bytes.empty()) asio::write(socket, asio::buffer(bytes));
  }
  bool closed_by_relay(std::chrono::milliseconds wait) {
    char bytes[4096];
    bool closed = false;
    std::function<void(const boost::system::error_code&, std::size_t)> read = [&](const auto& error, std::size_t) {
      if (!error) return socket.async_receive(asio::buffer(bytes), read);
      closed = error == asio::error::eof || error == asio::error::connection_reset;
    };
    socket.async_receive(asio::buffer(bytes), read);
    io.restart();
    io.run_for(wait);
    if (!io.stopped()) {
      socket.cancel();  // still open: the read ends as cancelled
      io.run();
    }
    return closed;
  }
  asio::io_context io;
  tcp::socket socket;
};

// A device connected as soon as the relay has room for it again.
inline std::unique_ptr<Device> connect_when_room(std::uint16_t port) {
  for (int attempt = 0;; ++attempt) {
    try {
      return std::make_unique<Device>(port);
    } catch (const std::exception&) {
      if (attempt == 100) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

// The descriptors (on Windows the handles) this process holds open.
std::size_t open_descriptors();

// The memory this process holds in RAM now (resident set, working set).
std::size_t resident_bytes();

}  // namespace lan_bus_test
