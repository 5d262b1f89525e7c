/*
 * Serves one upgraded connection: it picks the protocol version from the query, accepts the
 * WebSocket and runs a session until reading fails. The session's read loop decodes frames and
 * passes them to the hub, which can answer through send from whatever thread it runs on. Outgoing
 * text is posted to the socket's executor, where the queue, its byte count and the closed flag are
 * touched. One write is in flight at a time, and its completion starts the next.
 */
#include "realtime_socket.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>

#include "rest_query.h"
#include "service_context.h"

namespace hosted {

namespace {

namespace asio = boost::asio;

// One realtime socket: reads client frames, writes queued messages in order.
// A client that stops reading is closed once its unsent messages pass the
// queue limit, so that nobody makes the service hold messages for ever.
class RealtimeSession : public MessageSink, public std::enable_shared_from_this<RealtimeSession> {
 public:
  RealtimeSession(WebSocketChannel socket, ProtocolVersion version, Caller apikey_caller, Services& services)
      : socket_(std::move(socket)), version_(version), apikey_caller_(std::move(apikey_caller)), services_(services) {}

  void send(const PhoenixMessage& message) override {
    // Encoding happens on the calling thread; the queue itself is changed only on the socket's
    // executor, so it needs no lock. The captured self keeps the session alive until the posted
    // work has run.
    asio::post(socket_.get_executor(), [self = shared_from_this(), text = encode_frame(version_, message)]() mutable {
      self->enqueue(std::move(text));
    });
  }

  asio::awaitable<void> run() {
    auto self = shared_from_this();
    std::string frame;
    try {
      for (;;) {
        co_await socket_.async_read(frame, asio::use_awaitable);
        auto message = socket_.binary() ? decode_binary_frame(frame) : decode_text_frame(version_, frame);
        // A frame that does not decode is skipped, and the socket stays open.
        if (!message) continue;
        if (RealtimeHub::reads_database(*message)) {
          // In realtime's own lane, off the network thread; the socket reads
          // its next message once this one is handled.
          co_await asio::co_spawn(
              services_.realtime_lane.threads,
              [&]() -> asio::awaitable<void> {
                services_.hub.handle(self, apikey_caller_, *message);
                co_return;
              },
              asio::use_awaitable);
        } else {
          services_.hub.handle(self, apikey_caller_, *message);
        }
      }
    } catch (const std::exception&) {
    }
    // Reached when a read, or the hub's handling of a message, throws. The hub is told before self
    // goes out of scope, while this pointer still names a live session.
    services_.hub.disconnect(this);
  }

 private:
  void enqueue(std::string text) {
    if (closed_) return;
    queued_bytes_ += text.size();
    if (queued_bytes_ > static_cast<std::size_t>(services_.settings.limits.realtime_queue_bytes)) {
      // The client has fallen behind: it is closed rather than buffered for.
      // The message being written stays until its write ends.
      closed_ = true;
      // The front text is the buffer of the write in flight, so erasing it here would leave that
      // write reading freed memory. Its completion handler sees closed_ and clears it.
      if (!outgoing_.empty()) outgoing_.erase(outgoing_.begin() + 1, outgoing_.end());
      socket_.close();
      return;
    }
    outgoing_.push_back(std::move(text));
    // A size of 1 means the queue was empty and no write is running. With more, the running
    // write's handler goes on to this text.
    if (outgoing_.size() == 1) write_next();
  }

  void write_next() {
    socket_.async_write_text(asio::buffer(outgoing_.front()), [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
      if (ec || self->closed_) {
        self->closed_ = true;
        self->outgoing_.clear();
        return;
      }
      // The bytes are given back once written, so the limit covers the text being written as well
      // as those waiting. The size must be read before the pop.
      self->queued_bytes_ -= self->outgoing_.front().size();
      self->outgoing_.pop_front();
      if (!self->outgoing_.empty()) self->write_next();
    });
  }

  WebSocketChannel socket_;
  ProtocolVersion version_;
  Caller apikey_caller_;
  Services& services_;
  std::deque<std::string> outgoing_;
  std::size_t queued_bytes_ = 0;
  bool closed_ = false;
};

}  // namespace

std::variant<Caller, ApiError> realtime_caller(const ServiceSettings& settings, std::string_view target) {
  std::optional<std::string> apikey;
  const auto q = target.find('?');
  // When the query names apikey more than once, the last one counts.
  for (const auto& [name, value] : parse_query_string(q == std::string_view::npos ? "" : std::string(target.substr(q + 1))))
    if (name == "apikey") apikey = value;
  return identify_caller(settings, apikey, std::nullopt, unix_now());
}

asio::awaitable<void> serve_realtime(Services& s, TlsChannel stream, WebSocketChannel::UpgradeRequest request,
                                     Caller apikey_caller) {
  ProtocolVersion version = ProtocolVersion::v1;
  const std::string target(request.target());
  const auto q = target.find('?');
  for (const auto& [name, value] : parse_query_string(q == std::string::npos ? "" : target.substr(q + 1)))
    if (name == "vsn" && value == "2.0.0") version = ProtocolVersion::v2;
  const ServiceLimits& limits = s.settings.limits;
  // The connection's own deadline is lifted before the WebSocket takes over the stream with its
  // handshake and heartbeat limits; a deadline left running could end a long-lived socket.
  stream.expires_never();
  WebSocketChannel socket(std::move(stream),
                          WebSocketLimits{std::chrono::seconds(limits.handshake_seconds),
                                          std::chrono::seconds(limits.heartbeat_seconds),
                                          static_cast<std::size_t>(limits.realtime_message_bytes)});
  co_await socket.async_accept(request, asio::use_awaitable);
  auto session = std::make_shared<RealtimeSession>(std::move(socket), version, std::move(apikey_caller), s);
  co_await session->run();
}

}  // namespace hosted
