#include "ws.h"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <vector>

#include "gateway/lan_bus.h"

namespace gateway {
namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// Messages a client's cursor holds go out in one write, up to this many
// (two buffers each; the system takes 64 in one call).
constexpr std::size_t kMostPerWrite = 32;

// One message as a final, unmasked text frame, as a server sends it: the
// header in front of the shared message, which is never copied.
struct TextFrame {
  explicit TextFrame(Message m) : message(std::move(m)) {
    std::uint64_t size = message->size();
    header[0] = 0x81;  // final, text
    if (size < 126) {
      header[1] = static_cast<unsigned char>(size);
      header_size = 2;
    } else if (size <= 0xFFFF) {
      header[1] = 126;
      header_size = 4;
    } else {
      header[1] = 127;
      header_size = 10;
    }
    for (std::size_t i = header_size; i > 2; --i, size >>= 8) header[i - 1] = static_cast<unsigned char>(size & 0xFF);
  }
  Message message;
  std::array<unsigned char, 10> header{};
  std::size_t header_size = 0;
};

asio::awaitable<void> lan_bus_send_task(Connection& connection) {
  std::vector<TextFrame> frames;
  std::vector<asio::const_buffer> buffers;
  frames.reserve(kMostPerWrite);
  buffers.reserve(2 * kMostPerWrite);
  bool ended = false;
  while (!connection.closed && !ended) {
    std::optional<Received> next = connection.cursor->try_receive();
    if (!next) next = co_await connection.cursor->async_receive(asio::use_awaitable);
    frames.clear();
    for (; next; next = connection.cursor->try_receive()) {
      // A lagging client is disconnected rather than left with a gap.
      if (next->status != Received::Status::message) {
        ended = true;
        break;
      }
      frames.emplace_back(std::move(next->message));
      if (frames.size() == kMostPerWrite) break;
    }
    if (frames.empty()) break;
    buffers.clear();
    for (const TextFrame& frame : frames) {
      buffers.push_back(asio::buffer(frame.header.data(), frame.header_size));
      buffers.push_back(asio::buffer(*frame.message));
    }
    auto [error, written] = co_await connection.writes().async_write_whole(buffers, kNoThrow);
    if (error) break;
  }
  connection.close();
}

asio::awaitable<void> lan_bus_receive_task(Connection& connection, LanBusChannel& channel) {
  beast::flat_buffer buffer;
  while (!connection.closed) {
    // Close frames, pings and pongs are answered inside the read.
    auto [error, read] = co_await connection.ws.async_read(buffer, kNoThrow);
    if (error) break;
    connection.on_activity();
    if (connection.ws.got_text()) channel.publish(std::make_shared<const std::string>(beast::buffers_to_string(buffer.data())));
    buffer.consume(buffer.size());
  }
  connection.close();
}

}  // namespace

void Connection::close() {
  closed = true;
  tcp().close();
  if (cursor) cursor->cancel();
}

asio::awaitable<void> lan_bus_socket_task(Connection& connection, LanBusChannel& channel,
                                          beast::http::request<beast::http::string_body> request,
                                          const LanBusLimits& limits) {
  connection.ws.read_message_max(kLargestMessage);
  // A device that went away without a word (power cut, cable pulled) stops
  // answering pings and is ended; its descriptor must not be kept for ever.
  beast::websocket::stream_base::timeout timeouts;
  timeouts.handshake_timeout = limits.request_timeout;
  timeouts.idle_timeout = limits.idle_timeout;
  timeouts.keep_alive_pings = true;
  connection.ws.set_option(timeouts);
  // A pong answers the relay's ping: the device is there, though silent.
  connection.ws.control_callback([&connection](beast::websocket::frame_type, beast::string_view) {
    connection.on_activity();
  });
  auto [error] = co_await connection.ws.async_accept(request, kNoThrow);
  if (error || connection.closed) co_return;
  connection.cursor = channel.subscribe(connection.ws.get_executor());
  using namespace asio::experimental::awaitable_operators;
  co_await (lan_bus_send_task(connection) && lan_bus_receive_task(connection, channel));
  // The connection object may outlive the relay in a pending stop request;
  // the cursor must not.
  connection.cursor.reset();
}

}  // namespace gateway
