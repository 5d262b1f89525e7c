#include "channel.h"

#include <algorithm>
#include <boost/asio/post.hpp>

namespace gateway {

void LanBusChannel::publish(Message message) {
  std::vector<std::pair<Cursor*, Handler>> ready;
  {
    std::lock_guard lock(mutex_);
    if (cursors_ == 0) return;
    ring_[published_ % kCapacity] = message;
    ++published_;
    // A waiting cursor has read everything before this message.
    for (Cursor* cursor : waiting_) {
      cursor->next_ = published_;
      ready.emplace_back(cursor, std::move(cursor->waiting_));
    }
    waiting_.clear();
  }
  // A cursor with a pending wait stays alive until its handler has run.
  for (auto& [cursor, handler] : ready) cursor->complete(std::move(handler), Received{Received::Status::message, message});
}

std::unique_ptr<LanBusChannel::Cursor> LanBusChannel::subscribe(asio::any_io_executor executor) {
  std::lock_guard lock(mutex_);
  ++cursors_;
  return std::make_unique<Cursor>(*this, std::move(executor), published_);
}

std::optional<Received> LanBusChannel::take_locked(std::uint64_t& next) {
  if (published_ - next > kCapacity) return Received{Received::Status::lagged, nullptr};
  if (next == published_) return std::nullopt;
  Message message = ring_[next % kCapacity];
  ++next;
  return Received{Received::Status::message, std::move(message)};
}

LanBusChannel::Cursor::~Cursor() {
  std::lock_guard lock(channel_.mutex_);
  --channel_.cursors_;
  std::erase(channel_.waiting_, this);
}

// Completes on the cursor's executor, so that a waiting client resumes on its
// strand and never inside the publisher's call.
void LanBusChannel::Cursor::complete(Handler handler, Received outcome) {
  asio::post(executor_, [h = std::move(handler), o = std::move(outcome)]() mutable { h->complete(std::move(o)); });
}

std::optional<Received> LanBusChannel::Cursor::try_receive() {
  std::lock_guard lock(channel_.mutex_);
  return channel_.take_locked(next_);
}

void LanBusChannel::Cursor::start_receive(Handler handler) {
  std::optional<Received> outcome;
  {
    std::lock_guard lock(channel_.mutex_);
    outcome = channel_.take_locked(next_);
    if (!outcome) {
      waiting_ = std::move(handler);
      channel_.waiting_.push_back(this);
      return;
    }
  }
  complete(std::move(handler), std::move(*outcome));
}

void LanBusChannel::Cursor::cancel() {
  Handler handler;
  {
    std::lock_guard lock(channel_.mutex_);
    if (!waiting_) return;
    handler = std::move(waiting_);
    std::erase(channel_.waiting_, this);
  }
  complete(std::move(handler), Received{Received::Status::cancelled, nullptr});
}

}  // namespace gateway
