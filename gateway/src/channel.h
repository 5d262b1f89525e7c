#pragma once
// The relay's broadcast channel: the 256 most recent messages in a ring and
// one cursor per connected client. Publishing never blocks and never waits
// for a slow cursor; a cursor that falls more than 256 messages behind learns
// it on its next receive instead of silently skipping messages.
//
// Every message the relay holds counts against one budget of bytes, whether
// the ring keeps it or only a write under way does. A write that a client
// does not take keeps its messages after the ring has moved on; once the
// messages held pass the budget, each cursor whose write still holds a
// message the ring no longer keeps is told it overran, and its client is
// closed as a lagging one would be.

#include <array>
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gateway/lan_bus.h"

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
  // The ring full of the largest messages, and nothing more.
  static constexpr std::size_t kBudget = kCapacity * kLargestMessage;

  class Cursor;

  explicit LanBusChannel(std::size_t budget = kBudget) : budget_(budget) {}
  LanBusChannel(const LanBusChannel&) = delete;
  LanBusChannel& operator=(const LanBusChannel&) = delete;

  // Stores the text for every cursor; with no cursor it is dropped.
  void publish(std::string text);

  // A cursor that sees only messages published after this call; its waits
  // complete on `executor` (the client's strand). `overrun` is called at
  // most once, from the publisher's thread, when the cursor overruns.
  std::unique_ptr<Cursor> subscribe(asio::any_io_executor executor, std::function<void()> overrun = [] {});

  // The bytes of the messages held now, by the ring and by writes under way.
  std::size_t held_bytes() const { return *held_; }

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

  // Under mutex_: the cursor's next outcome, or none when it has read
  // everything.
  std::optional<Received> take_locked(Cursor& cursor);

  const std::size_t budget_;
  // Shared with every message, which may outlive the channel in a handler
  // that its executor has not run.
  const std::shared_ptr<std::atomic<std::size_t>> held_ = std::make_shared<std::atomic<std::size_t>>(0);
  std::mutex mutex_;
  std::array<Message, kCapacity> ring_;
  std::uint64_t published_ = 0;  // sequence number of the next message
  std::vector<Cursor*> cursors_;
  std::vector<Cursor*> waiting_;  // cursors with a pending async_receive
};

// One client's position in the channel. Used from one strand at a time.
class LanBusChannel::Cursor {
 public:
  Cursor(LanBusChannel& channel, asio::any_io_executor executor, std::uint64_t next, std::function<void()> overrun)
      : channel_(channel), executor_(std::move(executor)), overrun_(std::move(overrun)), next_(next) {}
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

  // The messages received so far have been written: the client's write no
  // longer holds them.
  void written();

 private:
  friend class LanBusChannel;
  void start_receive(Handler handler);
  void complete(Handler handler, Received outcome);

  LanBusChannel& channel_;
  const asio::any_io_executor executor_;
  std::function<void()> overrun_;  // emptied once called
  std::uint64_t next_;             // sequence number of the next message to read
  // The oldest message received and not yet written; none when the client's
  // write holds nothing.
  std::optional<std::uint64_t> holding_from_;
  Handler waiting_;  // set while an async_receive is pending
};

}  // namespace gateway
