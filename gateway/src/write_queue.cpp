#include <algorithm>
#include <boost/asio/write.hpp>
#include <deque>

#include "close_reason.h"
#include "connection.h"

namespace gateway {

namespace {

using Clock = std::chrono::steady_clock;

// The WebSocket's close frame as it fails a connection for a protocol error
// (1002), and the same with 1007: unmasked, the code and no reason.
constexpr unsigned char kProtocolErrorClose[] = {0x88, 0x02, 0x03, 0xEA};
constexpr unsigned char kBadPayloadClose[] = {0x88, 0x02, 0x03, 0xEF};

bool is_protocol_error_close(const std::vector<asio::const_buffer>& frame) {
  unsigned char bytes[sizeof kProtocolErrorClose];
  if (asio::buffer_size(frame) != sizeof bytes) return false;
  asio::buffer_copy(asio::buffer(bytes), frame);
  return std::equal(std::begin(bytes), std::end(bytes), std::begin(kProtocolErrorClose));
}

}  // namespace

struct WriteQueue::Queue {
  struct Write {
    std::vector<asio::const_buffer> buffers;
    Handler handler;
  };
  beast::tcp_stream* stream;  // none once the queue is gone
  std::deque<Write> writes;   // the first one under way
  Clock::time_point progress;  // the last time the device took bytes, or a write began
  CloseReasonCheck close_reason;

  // Asio's completion condition, called after every piece written: it notes
  // that the device took bytes, and asks for the rest 64 KiB at a time.
  struct NoteProgress {
    Queue* queue;
    std::size_t seen = 0;
    std::size_t operator()(const boost::system::error_code& error, std::size_t written) {
      if (written != seen) {
        seen = written;
        queue->progress = Clock::now();
      }
      return error ? 0 : 64 * 1024;
    }
  };

  static void start_first(const std::shared_ptr<Queue>& queue) {
    asio::async_write(*queue->stream, queue->writes.front().buffers, NoteProgress{queue.get()},
                      [queue](boost::system::error_code error, std::size_t written) {
                        Handler done = std::move(queue->writes.front().handler);
                        queue->writes.pop_front();
                        if (!queue->stream) queue->writes.clear();
                        if (!queue->writes.empty()) start_first(queue);
                        std::move(done)(error, written);
                      });
  }
};

WriteQueue::WriteQueue(beast::tcp_stream stream, std::chrono::milliseconds stall_limit)
    : next_(std::move(stream)),
      stall_limit_(stall_limit),
      stall_(next_.get_executor()),
      queue_(std::make_shared<Queue>(Queue{&next_, {}, {}, {}})) {}

WriteQueue::~WriteQueue() { queue_->stream = nullptr; }

void WriteQueue::push(std::vector<asio::const_buffer> buffers, Handler handler) {
  queue_->writes.push_back(Queue::Write{std::move(buffers), std::move(handler)});
  if (queue_->writes.size() > 1) return;
  queue_->progress = Clock::now();
  watch_for_stall();
  Queue::start_first(queue_);
}

void WriteQueue::push_own_frame(std::vector<asio::const_buffer> frame, Handler handler) {
  if (queue_->close_reason.reason_not_utf8() && is_protocol_error_close(frame)) {
    frame = {asio::buffer(kBadPayloadClose)};
  }
  push(std::move(frame), std::move(handler));
}

void WriteQueue::close() {
  boost::system::error_code ignored;
  next_.socket().cancel(ignored);
  next_.close();
}

void WriteQueue::read_before(asio::const_buffer bytes) {
  queue_->close_reason.see(static_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The completion runs on the socket's executor, the connection's strand,
// as every handler of the connection does.
void WriteQueue::read_some(asio::mutable_buffer into, Handler handler) {
  next_.async_read_some(into, [queue = queue_, into, handler = std::move(handler)](boost::system::error_code error,
                                                                                  std::size_t read) mutable {
    queue->close_reason.see(static_cast<const unsigned char*>(into.data()), read);
    std::move(handler)(error, read);
  });
}

// Armed while writes wait; each time it fires it looks at when the device
// last took bytes.
void WriteQueue::watch_for_stall() {
  if (stall_watched_) return;
  stall_watched_ = true;
  stall_.expires_at(queue_->progress + stall_limit_);
  stall_.async_wait([this, weak = std::weak_ptr<Queue>(queue_)](boost::system::error_code error) {
    const auto queue = weak.lock();
    // Cancelled: the queue is going.
    if (error || !queue || !queue->stream) return;
    stall_watched_ = false;
    if (queue->writes.empty()) return;
    if (Clock::now() - queue->progress >= stall_limit_) {
      close();  // the write ends with an error, and the connection with it
      return;
    }
    watch_for_stall();
  });
}

}  // namespace gateway
