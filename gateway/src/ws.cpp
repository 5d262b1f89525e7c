// The two halves of an upgraded client.
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <vector>

#include "connection.h"

namespace gateway {
namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// Messages a client's cursor holds go out in one write, up to this many
// (two buffers each; the system takes 64 in one call), and until they come
// to this many bytes: a write that the device does not take holds its
// messages, whatever the ring does meanwhile.
constexpr std::size_t kMostPerWrite = 32;
constexpr std::size_t kMostBytesPerWrite = 256 * 1024;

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
    std::size_t bytes = 0;
    for (; next; next = connection.cursor->try_receive()) {
      // A lagging client is disconnected rather than left with a gap.
      if (next->status != Received::Status::message) {
        ended = true;
        break;
      }
      bytes += next->message->size();
      frames.emplace_back(std::move(next->message));
      if (frames.size() == kMostPerWrite || bytes >= kMostBytesPerWrite) break;
    }
    if (frames.empty()) break;
    buffers.clear();
    for (const TextFrame& frame : frames) {
      buffers.push_back(asio::buffer(frame.header.data(), frame.header_size));
      buffers.push_back(asio::buffer(*frame.message));
    }
    auto [error, written] = co_await connection.writes().async_write_whole(buffers, kNoThrow);
    if (error) break;
    connection.cursor->written();
    connection.exchanged();
  }
  connection.close();
}

asio::awaitable<void> lan_bus_receive_task(Connection& connection, LanBusChannel& channel) {
  beast::flat_buffer buffer;
  while (!connection.closed) {
    // Close frames, pings and pongs are answered inside the read.
    auto [error, read] = co_await connection.ws.async_read(buffer, kNoThrow);
    if (error) break;
    connection.hooks.activity();
    if (connection.ws.got_text()) {
      channel.publish(beast::buffers_to_string(buffer.data()));
      connection.exchanged();
    }
    buffer.consume(buffer.size());
  }
  connection.close();
}

}  // namespace

asio::awaitable<void> lan_bus_socket_task(Connection& connection, LanBusChannel& channel,
                                          beast::http::request<beast::http::string_body> request,
                                          std::function<void()> close) {
  // What came with the request is what the WebSocket reads first.
  connection.writes().read_before(connection.read_buffer().data());
  if (!co_await accept_upgrade(connection, std::move(request))) co_return;
  // A write that holds what the relay no longer keeps, past its budget,
  // ends the connection as lagging would.
  connection.cursor = channel.subscribe(connection.ws.get_executor(), std::move(close));
  using namespace asio::experimental::awaitable_operators;
  co_await (lan_bus_send_task(connection) && lan_bus_receive_task(connection, channel));
  // The connection object may outlive the relay in a pending stop request;
  // the cursor must not.
  connection.cursor.reset();
}

}  // namespace gateway
