// The WebSocket's upgrade, the heaviest of its code to compile, in a file of
// its own.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "connection.h"

namespace gateway {

asio::awaitable<bool> accept_upgrade(Connection& connection, beast::http::request<beast::http::string_body> request) {
  connection.ws.read_message_max(kLargestMessage);
  // A device that went away without a word (power cut, cable pulled) stops
  // answering pings and is ended; its descriptor must not be kept for ever.
  beast::websocket::stream_base::timeout timeouts;
  timeouts.handshake_timeout = connection.limits.request_timeout;
  timeouts.idle_timeout = connection.limits.idle_timeout;
  timeouts.keep_alive_pings = true;
  connection.ws.set_option(timeouts);
  // A pong answers the relay's ping: the device is there, though silent.
  connection.ws.control_callback([&connection](beast::websocket::frame_type, beast::string_view) {
    connection.hooks.activity();
  });
  auto [error] = co_await connection.ws.async_accept(request, asio::as_tuple(asio::use_awaitable));
  co_return !error && !connection.closed;
}

}  // namespace gateway
