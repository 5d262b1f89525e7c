#pragma once
// The WebSocket of a realtime socket behind a small interface: the upgrade,
// reading a message, writing a text message and closing. The network
// library's WebSocket templates are instantiated once, in
// websocket_channel.cpp, for completion handlers of one type-erased kind, as
// the TLS channel below it is (tls_channel.h).

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "tls_channel.h"

namespace hosted {

struct WebSocketLimits {
  std::chrono::seconds handshake;  // for the upgrade and the closing handshake
  std::chrono::seconds idle;       // a socket whose client sends nothing this long is closed
  std::size_t message_bytes;       // largest message a client may send (larger: closed, 1009)
};

class WebSocketChannel {
 public:
  using executor_type = TlsChannel::executor_type;
  using UpgradeRequest = boost::beast::http::request<boost::beast::http::string_body>;

  WebSocketChannel(TlsChannel connection, const WebSocketLimits& limits);
  WebSocketChannel(WebSocketChannel&&) noexcept;
  ~WebSocketChannel();

  executor_type get_executor() const;

  // Answers the upgrade request.
  template <class Token>
  auto async_accept(const UpgradeRequest& request, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [this, &request](TlsChannel::DoneHandler handler) { start_accept(request, std::move(handler)); }, token);
  }

  // Reads the next whole message into `message`; `binary()` tells its kind.
  template <class Token>
  auto async_read(std::string& message, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this, &message](TlsChannel::IoHandler handler) { start_read(message, std::move(handler)); }, token);
  }
  bool binary() const;

  // Writes `text` as one text message; the buffer must live until the write ends.
  template <class Token>
  auto async_write_text(boost::asio::const_buffer text, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this, text](TlsChannel::IoHandler handler) { start_write(text, std::move(handler)); }, token);
  }

  // Closes the connection at once; running operations end with an error.
  void close();

 private:
  void start_accept(const UpgradeRequest& request, TlsChannel::DoneHandler handler);
  void start_read(std::string& message, TlsChannel::IoHandler handler);
  void start_write(boost::asio::const_buffer text, TlsChannel::IoHandler handler);

  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace hosted
