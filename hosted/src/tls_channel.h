#pragma once
// A client's TLS connection behind a small interface: reads, writes, the
// handshake, the shutdown, the time limit and closing. The TLS stream's
// templates are instantiated once, in tls_channel.cpp, for completion
// handlers of one type-erased kind; the HTTP and WebSocket code above sees a
// plain asynchronous stream. (Built over the TLS stream itself, the HTTP
// and WebSocket operations nested every TLS operation inside each of their
// own, and the one file that held them took minutes to compile.)
//
// Like the TLS stream, a read moves the first non-empty buffer of the
// sequence it is given, and a write the first one, or as many as fit in one
// TLS record copied together (a WebSocket frame's header and payload, an
// HTTP head and body: one record rather than two); callers that need all of
// it (HTTP, WebSocket) loop, as they do over any stream.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/role.hpp>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

namespace hosted {

class TlsChannel {
 public:
  using executor_type = boost::asio::any_io_executor;
  using IoHandler = boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;
  using DoneHandler = boost::asio::any_completion_handler<void(boost::system::error_code)>;

  TlsChannel(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls);
  TlsChannel(TlsChannel&&) noexcept;
  TlsChannel& operator=(TlsChannel&&) noexcept;
  ~TlsChannel();

  executor_type get_executor() const;

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](IoHandler handler, boost::asio::mutable_buffer buffer) { start_read(buffer, std::move(handler)); }, token,
        first_buffer<boost::asio::mutable_buffer>(buffers));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](IoHandler handler, boost::asio::const_buffer buffer) { start_write(buffer, std::move(handler)); }, token,
        gathered(buffers));
  }

  // The server's side of the TLS handshake.
  template <class Token>
  auto async_handshake(Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [this](DoneHandler handler) { start_handshake(std::move(handler)); }, token);
  }

  // Ends the TLS session (the connection closes when the channel goes).
  template <class Token>
  auto async_shutdown(Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [this](DoneHandler handler) { start_shutdown(std::move(handler)); }, token);
  }

  // Operations still running at the time fail with a timeout; the limit
  // holds for those started later too, until changed.
  void expires_after(std::chrono::steady_clock::duration limit);
  void expires_never();
  // Closes the connection at once; running operations end with an error.
  void close();

 private:
  template <class Buffer, class Buffers>
  static Buffer first_buffer(const Buffers& buffers) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it)
      if (Buffer buffer(*it); buffer.size() > 0) return buffer;
    return Buffer();
  }

  // What one write sends of `buffers` (see above). One write runs at a time,
  // so one copy is kept.
  template <class ConstBuffers>
  boost::asio::const_buffer gathered(const ConstBuffers& buffers) {
    const auto first = first_buffer<boost::asio::const_buffer>(buffers);
    const std::size_t total = boost::asio::buffer_size(buffers);
    if (first.size() >= kRecordBytes || first.size() == total) return first;
    write_copy_.resize(std::min(total, kRecordBytes));
    boost::asio::buffer_copy(boost::asio::buffer(write_copy_), buffers);
    return boost::asio::buffer(write_copy_);
  }

  static constexpr std::size_t kRecordBytes = 16 * 1024;  // a TLS record's payload

  void start_read(boost::asio::mutable_buffer buffer, IoHandler handler);
  void start_write(boost::asio::const_buffer buffer, IoHandler handler);
  void start_handshake(DoneHandler handler);
  void start_shutdown(DoneHandler handler);
  template <class Handler>
  auto on_connection(Handler handler);

  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::string write_copy_;
};

// What the network library's WebSocket stream asks of the stream below it:
// how to close it at once, and how to end it when the WebSocket closes.
void beast_close_socket(TlsChannel& channel);

template <class Handler>
void async_teardown(boost::beast::role_type, TlsChannel& channel, Handler&& handler) {
  channel.async_shutdown(std::forward<Handler>(handler));
}

}  // namespace hosted
