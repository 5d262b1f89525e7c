#include "websocket_channel.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace hosted {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

struct WebSocketChannel::Stream {
  // Compression is never offered, so the stream is built without it.
  explicit Stream(TlsChannel connection) : ws(std::move(connection)) {}
  websocket::stream<TlsChannel, false> ws;
  beast::flat_buffer buffer;
};

WebSocketChannel::WebSocketChannel(TlsChannel connection, const WebSocketLimits& limits)
    : stream_(std::make_unique<Stream>(std::move(connection))) {
  // A socket is alive while its client talks: the client library sends a
  // heartbeat every 25 s. Pings of the service would be answered by the
  // client's network stack alone, so none are sent.
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = limits.handshake;
  timeout.idle_timeout = limits.idle;
  timeout.keep_alive_pings = false;
  stream_->ws.set_option(timeout);
  stream_->ws.read_message_max(limits.message_bytes);
}

WebSocketChannel::WebSocketChannel(WebSocketChannel&&) noexcept = default;
WebSocketChannel::~WebSocketChannel() = default;

WebSocketChannel::executor_type WebSocketChannel::get_executor() const { return stream_->ws.get_executor(); }

bool WebSocketChannel::binary() const { return stream_->ws.got_binary(); }

void WebSocketChannel::close() { stream_->ws.next_layer().close(); }

// The handlers run on the connection's executor, as the TLS channel's do.
void WebSocketChannel::start_accept(const UpgradeRequest& request, TlsChannel::DoneHandler handler) {
  stream_->ws.async_accept(request, asio::bind_executor(get_executor(), std::move(handler)));
}

void WebSocketChannel::start_read(std::string& message, TlsChannel::IoHandler handler) {
  Stream& s = *stream_;
  s.buffer.clear();
  s.ws.async_read(s.buffer, asio::bind_executor(get_executor(), [&s, &message, handler = std::move(handler)](
                                                                   beast::error_code ec, std::size_t bytes) mutable {
                    if (!ec) message = beast::buffers_to_string(s.buffer.data());
                    std::move(handler)(ec, bytes);
                  }));
}

void WebSocketChannel::start_write(asio::const_buffer text, TlsChannel::IoHandler handler) {
  stream_->ws.text(true);
  stream_->ws.async_write(text, asio::bind_executor(get_executor(), std::move(handler)));
}

}  // namespace hosted
