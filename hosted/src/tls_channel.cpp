/*
 * Carries a client's TLS connection on a Beast stream whose type is known only in this source. The
 * async_ templates of the header erase the completion handler's type and call the start_ methods,
 * which bind it to the stream's executor and hand it on. Time limits and closing bypass TLS and
 * act on the TCP stream at the bottom.
 */
#include "tls_channel.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace hosted {

struct TlsChannel::Stream {
  Stream(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls) : tls(std::move(socket), tls) {}
  boost::beast::ssl_stream<boost::beast::tcp_stream> tls;
};

TlsChannel::TlsChannel(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls)
    : stream_(std::make_unique<Stream>(std::move(socket), tls)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Stream to
// delete it. A moved-from channel holds no stream, so it may only be assigned to or destroyed.
TlsChannel::TlsChannel(TlsChannel&&) noexcept = default;
TlsChannel& TlsChannel::operator=(TlsChannel&&) noexcept = default;
TlsChannel::~TlsChannel() = default;

TlsChannel::executor_type TlsChannel::get_executor() const { return stream_->tls.get_executor(); }

// The handlers run on the connection's executor. (The type-erased handler's
// own executor cannot be asked what the TLS stream's operations ask of it.)
template <class Handler>
auto TlsChannel::on_connection(Handler handler) {
  return boost::asio::bind_executor(stream_->tls.get_executor(), std::move(handler));
}

void TlsChannel::start_read(boost::asio::mutable_buffer buffer, IoHandler handler) {
  stream_->tls.async_read_some(buffer, on_connection(std::move(handler)));
}

void TlsChannel::start_write(boost::asio::const_buffer buffer, IoHandler handler) {
  stream_->tls.async_write_some(buffer, on_connection(std::move(handler)));
}

void TlsChannel::start_handshake(DoneHandler handler) {
  stream_->tls.async_handshake(boost::asio::ssl::stream_base::server, on_connection(std::move(handler)));
}

void TlsChannel::start_shutdown(DoneHandler handler) { stream_->tls.async_shutdown(on_connection(std::move(handler))); }

void TlsChannel::expires_after(std::chrono::steady_clock::duration limit) {
  boost::beast::get_lowest_layer(stream_->tls).expires_after(limit);
}

void TlsChannel::expires_never() { boost::beast::get_lowest_layer(stream_->tls).expires_never(); }

// Drops the TCP connection without the closing exchange of TLS that start_shutdown performs.
void TlsChannel::close() { boost::beast::get_lowest_layer(stream_->tls).close(); }

void beast_close_socket(TlsChannel& channel) { channel.close(); }

}  // namespace hosted
