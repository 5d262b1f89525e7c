#pragma once
// One client of the relay once its HTTP request is in: the WebSocket upgrade,
// then two halves that run until either ends. The sending half passes every
// message of the client's cursor on as one text frame; the receiving half
// publishes every text frame the client sends.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <memory>

#include "channel.h"
#include "gateway/lan_bus.h"

namespace gateway {

namespace beast = boost::beast;

// A client connection, HTTP first, WebSocket once upgraded. Every member is
// used on the connection's strand only.
struct Connection {
  explicit Connection(beast::tcp_stream stream) : ws(std::move(stream)) {}

  // Ends both halves: closes the socket and ends a pending wait for messages.
  void close();

  beast::websocket::stream<beast::tcp_stream> ws;
  std::unique_ptr<LanBusChannel::Cursor> cursor;  // set once upgraded
  bool closed = false;
};

// Accepts the upgrade in `request` (or answers the standard rejection) and
// relays until the client is gone, or has missed the pings of `limits`.
asio::awaitable<void> lan_bus_socket_task(Connection& connection, LanBusChannel& channel,
                                          beast::http::request<beast::http::string_body> request,
                                          const LanBusLimits& limits);

}  // namespace gateway
