#include "ws.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "gateway/lan_bus.h"

namespace gateway {
namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

asio::awaitable<void> lan_bus_send_task(Connection& connection) {
  connection.ws.text(true);
  while (!connection.closed) {
    std::optional<Received> next = connection.cursor->try_receive();
    if (!next) next = co_await connection.cursor->async_receive(asio::use_awaitable);
    // A lagging client is disconnected rather than left with a gap.
    if (next->status != Received::Status::message) break;
    auto [error, written] = co_await connection.ws.async_write(asio::buffer(*next->message), kNoThrow);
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
  // Frames go out whole: a device reads one envelope per frame.
  connection.ws.auto_fragment(false);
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
