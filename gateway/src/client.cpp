// A client of the relay from its accept on: its HTTP requests, answered
// (http_answers.h), then, on "/ws", the WebSocket (ws.cpp).
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/read.hpp>
#include <string_view>

#include "connection.h"
#include "http_answers.h"

namespace gateway {

namespace http = beast::http;

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

}  // namespace

Connection::Connection(beast::tcp_stream stream, const LanBusLimits& l, ClientHooks h)
    : ws(std::move(stream), l.write_timeout), limits(l), hooks(std::move(h)) {}

void Connection::close() {
  closed = true;
  writes().close();
  if (cursor) cursor->cancel();
}

void Connection::exchanged() {
  if (established || Clock::now() - accepted_at < limits.established_after) return;
  established = true;
  hooks.established();
}

std::shared_ptr<Connection> make_connection(asio::ip::tcp::socket socket, const LanBusLimits& limits,
                                            ClientHooks hooks) {
  return std::make_shared<Connection>(beast::tcp_stream(std::move(socket)), limits, std::move(hooks));
}

void close_connection(Connection& connection) { connection.close(); }

asio::awaitable<void> serve_connection(std::shared_ptr<Connection> connection, LanBusChannel& channel,
                                       std::function<void()> close) {
  auto& stream = connection->tcp();
  while (!connection->closed) {
    // A connection that never finishes its request is closed by this timer.
    stream.expires_after(connection->limits.request_timeout);
    http::request<http::string_body> request;
    auto [read_error, read] = co_await http::async_read(stream, connection->read_buffer(), request, kNoThrow);
    if (read_error) break;
    connection->hooks.activity();
    const std::string_view target = request.target();
    const std::string_view path = target.substr(0, target.find('?'));
    if (path == "/ws" && request.method() == http::verb::get) {
      // From here the WebSocket's own handshake and idle timeouts apply.
      stream.expires_never();
      co_await lan_bus_socket_task(*connection, channel, std::move(request), std::move(close));
      break;
    }
    if (!co_await answer_request(stream, request, path)) break;
  }
  connection->close();
}

}  // namespace gateway
