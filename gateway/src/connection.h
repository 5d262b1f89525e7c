#pragma once
// A client connection as the relay's WebSocket files see it: its TCP stream
// with the write queue under the WebSocket, and what the connection knows of
// itself. Only the files that run a connection include this header; the rest
// of the relay knows it through ws.h.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffered_read_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "channel.h"
#include "gateway/lan_bus.h"
#include "ws.h"

namespace gateway {

namespace beast = boost::beast;

// A client's TCP stream whose writes go out whole, one after another in the
// order they were asked for, each completing once it is written. The relay
// frames its messages itself, several in one write, while the WebSocket
// writes its own frames (the upgrade's answer, pongs, pings, the close):
// queued, no frame of one can land inside a frame of the other.
// A write that the device takes nothing of for `stall_limit` closes the
// socket: a device that stops reading must not hold the relay's memory.
// The WebSocket's close frame of 1002 becomes 1007 when the device's own
// close frame had a reason that is not UTF-8 (close_reason.h).
class WriteQueue {
 public:
  using executor_type = beast::tcp_stream::executor_type;
  using Handler = asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;

  WriteQueue(beast::tcp_stream stream, std::chrono::milliseconds stall_limit);
  // The WebSocket may go with a write still pending (its own ping, say):
  // that write ends as the socket's operation does, and nothing after it starts.
  ~WriteQueue();
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  executor_type get_executor() noexcept { return next_.get_executor(); }
  beast::tcp_stream& next_layer() noexcept { return next_; }

  // Closes the socket, its operations cancelled first: Wine ends a pending
  // send of a closed socket only once it is cancelled, and until then the
  // write holds its messages.
  void close();

  // What the WebSocket writes: its own frames, each under 64 KiB.
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, std::vector<asio::const_buffer> frame) {
          push_own_frame(std::move(frame), Handler(std::move(handler)));
        },
        token,
        std::vector<asio::const_buffer>(asio::buffer_sequence_begin(buffers), asio::buffer_sequence_end(buffers)));
  }

  // Writes all of `buffers` after the writes asked for before, with nothing
  // between; completes with their size, or the error, once written. (Asio's
  // own async_write hands a stream 64 KiB at a time: a frame written through
  // it could be split by another.)
  template <class Token>
  auto async_write_whole(std::vector<asio::const_buffer> buffers, Token&& token) {
    return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, std::vector<asio::const_buffer> bytes) {
          push(std::move(bytes), Handler(std::move(handler)));
        },
        token, std::move(buffers));
  }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const Buffers& into) {
          // The first buffer with room: a read may always fill less.
          asio::mutable_buffer first;
          for (auto it = asio::buffer_sequence_begin(into); it != asio::buffer_sequence_end(into) && first.size() == 0;
               ++it) {
            first = *it;
          }
          read_some(first, Handler(std::move(handler)));
        },
        token, buffers);
  }

  // Bytes the device sent that the WebSocket reads before any from the
  // socket (those that came with its upgrade request).
  void read_before(asio::const_buffer bytes);

 private:
  struct Queue;
  void push(std::vector<asio::const_buffer> buffers, Handler handler);
  void push_own_frame(std::vector<asio::const_buffer> frame, Handler handler);
  void read_some(asio::mutable_buffer into, Handler handler);
  void watch_for_stall();

  beast::tcp_stream next_;
  const std::chrono::milliseconds stall_limit_;
  asio::steady_timer stall_;
  bool stall_watched_ = false;
  // Shared with the socket's pending operations, which may outlive the queue.
  std::shared_ptr<Queue> queue_;
};

// A client's stream behind its read buffer. The HTTP request is read from
// the TCP stream into the buffer; whatever the client sent after the request
// (its first frames, in the same write) stays there, and the WebSocket reads
// it before anything more from the socket.
using ClientStream = beast::buffered_read_stream<WriteQueue, beast::flat_buffer>;

}  // namespace gateway

// The WebSocket's closing handshake ends on the TCP stream under the read
// buffer. Found by argument-dependent lookup, so it stands in the namespace
// of the buffered stream.
namespace boost::beast {

inline void teardown(role_type role, gateway::ClientStream& stream, error_code& error) {
  using websocket::teardown;
  teardown(role, stream.next_layer().next_layer(), error);
}

template <class TeardownHandler>
void async_teardown(role_type role, gateway::ClientStream& stream, TeardownHandler&& handler) {
  using websocket::async_teardown;
  async_teardown(role, stream.next_layer().next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace boost::beast

namespace gateway {

// A client connection, HTTP first, WebSocket once upgraded. Every member is
// used on the connection's strand only.
struct Connection {
  using Clock = std::chrono::steady_clock;

  Connection(beast::tcp_stream stream, const LanBusLimits& limits, ClientHooks hooks);

  WriteQueue& writes() { return ws.next_layer().next_layer(); }
  beast::tcp_stream& tcp() { return writes().next_layer(); }
  beast::flat_buffer& read_buffer() { return ws.next_layer().buffer(); }

  // Ends both halves: closes the socket and ends a pending wait for messages.
  void close();
  // A message went to the device or came from it.
  void exchanged();

  beast::websocket::stream<ClientStream> ws;
  const LanBusLimits limits;
  const ClientHooks hooks;
  const Clock::time_point accepted_at = Clock::now();
  bool established = false;  // the relay has been told
  std::unique_ptr<LanBusChannel::Cursor> cursor;  // set once upgraded
  bool closed = false;
};

// The upgrade: accepts it in `request` (or answers the standard rejection),
// with the WebSocket's limits and timeouts; false when the connection ends.
asio::awaitable<bool> accept_upgrade(Connection& connection, beast::http::request<beast::http::string_body> request);

// Relays until the client is gone, or has missed the pings of its limits.
// `close` closes the connection from any thread.
asio::awaitable<void> lan_bus_socket_task(Connection& connection, LanBusChannel& channel,
                                          beast::http::request<beast::http::string_body> request,
                                          std::function<void()> close);

}  // namespace gateway
