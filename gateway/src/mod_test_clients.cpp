/*
 * Blocking clients for driving a relay on loopback. Device speaks WebSocket, RawClient bare TCP,
 * and http_request makes one exchange on a connection of its own. Each owns its io_context and no
 * thread runs it in between, so handlers run only while a call is in progress. A failed connect or
 * handshake throws, and connect_when_room relies on that to try again.
 */
#include "mod_test_clients.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <functional>
#include <thread>

namespace lan_bus_test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

// The stream refers to `io`, so `io` is declared first: it is built before the stream and
// destroyed after it.
struct Device::WebSocket {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
};

Device::Device(std::uint16_t port, int receive_buffer, const char* from) : ws_(std::make_unique<WebSocket>()) {
  auto& socket = ws_->ws.next_layer();
  socket.open(tcp::v4());
  // Set before connecting, because TCP settles its window scaling in the handshake. Zero keeps the
  // system's default.
  if (receive_buffer > 0) socket.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
  // Port 0 lets the system pick a free one.
  if (from) socket.bind({asio::ip::make_address_v4(from), 0});
  socket.connect({asio::ip::address_v4::loopback(), port});
  ws_->ws.read_message_max(4 << 20);
  ws_->ws.handshake("127.0.0.1", "/ws");
}

// Defined here, where WebSocket is complete, as unique_ptr needs the full type to delete it.
Device::~Device() = default;

void Device::send(const std::string& text) {
  ws_->ws.text(true);
  ws_->ws.write(asio::buffer(text));
}

void Device::send_binary(const std::string& bytes) {
  ws_->ws.binary(true);
  ws_->ws.write(asio::buffer(bytes));
}

void Device::ping() { ws_->ws.ping({}); }

std::optional<std::string> Device::receive() {
  beast::flat_buffer buffer;
  beast::error_code error;
  // Any read error ends up as nullopt, including a message above the 4 MiB set in the constructor.
  ws_->ws.read(buffer, error);
  if (error) return std::nullopt;
  return beast::buffers_to_string(buffer.data());
}

void Device::close() { ws_->ws.close(websocket::close_code::normal); }

tcp::socket& Device::socket() { return ws_->ws.next_layer(); }

RawClient::RawClient(std::uint16_t port, const std::string& bytes, const char* from) : socket(io) {
  socket.open(tcp::v4());
  if (from) socket.bind({asio::ip::make_address_v4(from), 0});
  socket.connect({asio::ip::address_v4::loopback(), port});
  if (!bytes.empty()) asio::write(socket, asio::buffer(bytes));
}

bool RawClient::closed_by_relay(std::chrono::milliseconds wait) {
  char bytes[4096];
  bool closed = false;
  // The handler starts the next read itself, so incoming data is discarded until an error ends the
  // chain. It captures locals by reference and must not outlive this call.
  std::function<void(const boost::system::error_code&, std::size_t)> read = [&](const auto& error, std::size_t) {
    if (!error) return socket.async_receive(asio::buffer(bytes), read);
    closed = error == asio::error::eof || error == asio::error::connection_reset;
  };
  socket.async_receive(asio::buffer(bytes), read);
  // An earlier call leaves the context stopped, and run_for would then return at once.
  io.restart();
  io.run_for(wait);
  // Stopped means the read chain ended; otherwise the time ran out with a read still pending.
  if (!io.stopped()) {
    socket.cancel();  // still open: the read ends as cancelled
    io.run();
  }
  return closed;
}

std::unique_ptr<Device> connect_when_room(std::uint16_t port) {
  for (int attempt = 0;; ++attempt) {
    try {
      return std::make_unique<Device>(port);
    } catch (const std::exception&) {
      // Attempts 0 to 100 make 101 tries with 100 pauses of 50 ms, so about five seconds of
      // waiting before the last error reaches the caller.
      if (attempt == 100) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

HttpAnswer http_request(std::uint16_t port, http::verb method, const std::string& target) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), port});
  http::request<http::empty_body> request(method, target, 11);
  request.set(http::field::host, "127.0.0.1");
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  return {response.result_int(), response.body()};
}

}  // namespace lan_bus_test
