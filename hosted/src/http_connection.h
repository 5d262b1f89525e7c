#pragma once
// One client connection: the TLS handshake, then HTTP requests one after the
// other until the client closes, idles or upgrades to the realtime socket.
// Each request is answered by request_answer.h.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

namespace hosted {

struct Services;

boost::asio::awaitable<void> serve_connection(Services& s, boost::asio::ssl::context& tls,
                                              boost::asio::ip::tcp::socket socket);

}  // namespace hosted
