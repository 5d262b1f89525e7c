#pragma once
// The realtime socket: a WebSocket over the TLS connection whose request
// asked for the upgrade, speaking the realtime protocol with the hub.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "tls_channel.h"

namespace hosted {

struct Services;

// Answers the upgrade (401 for a key of no project) and serves the socket
// until it closes. `request` is the upgrade request.
boost::asio::awaitable<void> serve_realtime(Services& s, TlsChannel stream,
                                            boost::beast::http::request<boost::beast::http::string_body> request);

}  // namespace hosted
