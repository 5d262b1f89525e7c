#pragma once
// One client of the relay once its HTTP request is in: the WebSocket upgrade,
// then two halves that run until either ends. The sending half passes every
// message of the client's cursor on as one text frame, as many as the cursor
// holds in one write; the receiving half publishes every text frame the
// client sends.

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffered_read_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <functional>
#include <memory>

#include "channel.h"
#include "gateway/lan_bus.h"

namespace gateway {

namespace beast = boost::beast;

// A client's TCP stream whose writes go out whole, one after another in the
// order they were asked for, each completing once it is written. The relay
// frames its messages itself, several in one write, while the WebSocket
// writes its own frames (the upgrade's answer, pongs, pings, the close):
// queued, no frame of one can land inside a frame of the other.
class WriteQueue {
 public:
  using executor_type = beast::tcp_stream::executor_type;

  explicit WriteQueue(beast::tcp_stream stream) : next_(std::move(stream)) {}
  // The WebSocket may go with a write still pending (its own ping, say):
  // that write ends as the socket's operation does, and nothing after it starts.
  ~WriteQueue() { queue_->stream = nullptr; }
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  executor_type get_executor() noexcept { return next_.get_executor(); }
  beast::tcp_stream& next_layer() noexcept { return next_; }

  // What the WebSocket writes: its own frames, each under 64 KiB.
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return async_write_whole(buffers, std::forward<Token>(token));
  }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return next_.async_read_some(buffers, std::forward<Token>(token));
  }

  // Writes all of `buffers` after the writes asked for before, with nothing
  // between; completes with their size, or the error, once written. (Asio's
  // own async_write hands a stream 64 KiB at a time: a frame written through
  // it could be split by another.)
  template <class Buffers, class Token>
  auto async_write_whole(const Buffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const Buffers& bytes) {
          push(std::make_unique<WriteOf<Buffers, decltype(handler)>>(bytes, std::move(handler)));
        },
        token, buffers);
  }

 private:
  struct Write;
  // The writes waiting, the first one under way; shared with the socket's
  // pending operation, which may outlive the queue.
  struct Queue {
    beast::tcp_stream* stream;  // none once the queue is gone
    std::deque<std::unique_ptr<Write>> writes;
  };
  struct Write {
    virtual ~Write() = default;
    virtual void start(const std::shared_ptr<Queue>& queue) = 0;
  };
  template <class Buffers, class Handler>
  struct WriteOf : Write {
    WriteOf(const Buffers& b, Handler h) : buffers(b), handler(std::move(h)) {}
    void start(const std::shared_ptr<Queue>& queue) override {
      asio::async_write(*queue->stream, buffers, [queue, this](boost::system::error_code error, std::size_t written) {
        Handler done = std::move(handler);
        finish_first(queue);  // ends this write
        std::move(done)(error, written);
      });
    }
    Buffers buffers;
    Handler handler;
  };
  void push(std::unique_ptr<Write> write) {
    queue_->writes.push_back(std::move(write));
    if (queue_->writes.size() == 1) queue_->writes.front()->start(queue_);
  }
  static void finish_first(const std::shared_ptr<Queue>& queue) {
    queue->writes.pop_front();
    if (!queue->stream) queue->writes.clear();
    if (!queue->writes.empty()) queue->writes.front()->start(queue);
  }

  beast::tcp_stream next_;
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>(Queue{&next_, {}});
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
  explicit Connection(beast::tcp_stream stream) : ws(std::move(stream)) {}

  WriteQueue& writes() { return ws.next_layer().next_layer(); }
  beast::tcp_stream& tcp() { return writes().next_layer(); }
  beast::flat_buffer& read_buffer() { return ws.next_layer().buffer(); }

  // Ends both halves: closes the socket and ends a pending wait for messages.
  void close();

  beast::websocket::stream<ClientStream> ws;
  // Told of everything the device sends (requests, frames, pongs): what it
  // sent last decides which of an address's connections is the longest idle.
  std::function<void()> on_activity = [] {};
  std::unique_ptr<LanBusChannel::Cursor> cursor;  // set once upgraded
  bool closed = false;
};

// Accepts the upgrade in `request` (or answers the standard rejection) and
// relays until the client is gone, or has missed the pings of `limits`.
asio::awaitable<void> lan_bus_socket_task(Connection& connection, LanBusChannel& channel,
                                          beast::http::request<beast::http::string_body> request,
                                          const LanBusLimits& limits);

}  // namespace gateway

