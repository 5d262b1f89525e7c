#pragma once
// One client of the relay, from its accept until it ends: its HTTP requests
// ("/health" and the standard answers to anything but "/ws"), then, once it
// upgrades on "/ws", the WebSocket relay in two halves that run until either
// ends. The sending half passes every message of the client's cursor on as
// one text frame, as many as the cursor holds in one write; the receiving
// half publishes every text frame the client sends.
//
// The Beast and Asio code that does it stands in the files behind this small
// header (connection.h), each compiled once.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>

#include "channel.h"
#include "gateway/lan_bus.h"

namespace gateway {

// What a client tells the relay of itself.
struct ClientHooks {
  // Everything the device sends (requests, frames, pongs): what it sent last
  // decides which of an address's connections is the longest idle.
  std::function<void()> activity;
  // Once, when the connection has lived `established_after` and a message
  // has gone to the device or come from it.
  std::function<void()> established;
};

struct Connection;

// The connection of an accepted socket, whose executor is its strand.
std::shared_ptr<Connection> make_connection(asio::ip::tcp::socket socket, const LanBusLimits& limits,
                                            ClientHooks hooks);

// Ends the connection's requests or both its halves; on its strand.
void close_connection(Connection& connection);

// Serves the connection until it ends. `close` closes it from any thread
// (the relay's closer: it posts close_connection to the strand).
asio::awaitable<void> serve_connection(std::shared_ptr<Connection> connection, LanBusChannel& channel,
                                       std::function<void()> close);

}  // namespace gateway
