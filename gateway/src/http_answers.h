#pragma once
// The relay's answers to the HTTP requests that are not its WebSocket's
// upgrade: "/health", and the standard ones to everything else. In a file of
// their own, as Beast's writing of an HTTP message is heavy to compile.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string_view>

namespace gateway {

// Writes the answer to `request`, whose target's path is `path`; true when
// the connection stays open for the next request.
boost::asio::awaitable<bool> answer_request(boost::beast::tcp_stream& stream,
                                            const boost::beast::http::request<boost::beast::http::string_body>& request,
                                            std::string_view path);

}  // namespace gateway
