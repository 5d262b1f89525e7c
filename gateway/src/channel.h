#pragma once
// The relay's broadcast channel: the 256 most recent messages in a ring and
// one cursor per connected client. Publishing never blocks and never waits
// for a slow cursor; a cursor that falls more than 256 messages behind learns
// it on its next receive instead of silently skipping messages.

#include <array>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace gateway {

namespace asio = boost::asio;

using Message = std::shared_ptr<const std::string>;

struct Received {
  enum class Status { message, lagged, cancelled };
  Status status;
  Message message;  // set with Status::message
};

class LanBusChannel {
 public:
  static constexpr std::size_t kCapacity = 256;

  class Cursor;

  LanBusChannel() = default;
  LanBusChannel(const LanBusChannel&) = delete;
  LanBusChannel& operator=(const LanBusChannel&) = delete;

  // Stores the message for every cursor; with no cursor it is dropped.
  void publish(Message message);

  // A cursor that sees only messages published after this call; its waits
  // complete on `executor` (the client's strand).
  std::unique_ptr<Cursor> subscribe(asio::any_io_executor executor);

 private:
  friend class Cursor;

  // A pending receive's completion handler, whatever its type.
  struct Pending {
    virtual ~Pending() = default;
    virtual void complete(Received outcome) = 0;
  };
  template <class H>
  struct PendingOf : Pending {
    explicit PendingOf(H h) : handler(std::move(h)) {}
    void complete(Received outcome) override { std::move(handler)(std::move(outcome)); }
    H handler;
  };
  using Handler = std::unique_ptr<Pending>;

  // Under mutex_: the outcome for a cursor at `next`, or none when it has
  // read everything.
  std::optional<Received> take_locked(std::uint64_t& next);

  std::mutex mutex_;
  std::array<Message, kCapacity> ring_;
  std::uint64_t published_ = 0;  // sequence number of the next message
  std::size_t cursors_ = 0;
  std::vector<Cursor*> waiting_;  // cursors with a pending async_receive
};

// One client's position in the channel. Used from one strand at a time.
class LanBusChannel::Cursor {
 public:
  Cursor(LanBusChannel& channel, asio::any_io_executor executor, std::uint64_t next)
      : channel_(channel), executor_(std::move(executor)), next_(next) {}
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // The next message, a lag, or none when the cursor has read everything.
  std::optional<Received> try_receive();

  // Waits for the next message (or lag). The completion runs on the
  // cursor's executor, never inside this call.
  template <class Token>
  auto async_receive(Token&& token) {
    return asio::async_initiate<Token, void(Received)>(
        [this](auto handler) {
          start_receive(std::make_unique<PendingOf<decltype(handler)>>(std::move(handler)));
        },
        token);
  }

  // Ends a pending async_receive with Status::cancelled.
  void cancel();

 private:
  friend class LanBusChannel;
  void start_receive(Handler handler);
  void complete(Handler handler, Received outcome);

  LanBusChannel& channel_;
  const asio::any_io_executor executor_;
  std::uint64_t next_;  // sequence number of the next message to read
  Handler waiting_;     // set while an async_receive is pending
};

}  // namespace gateway
