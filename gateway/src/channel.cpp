#include "channel.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <utility>

namespace gateway {

namespace {

// A message that counts its bytes as held for as long as it lives.
struct CountedText {
  CountedText(std::string t, std::shared_ptr<std::atomic<std::size_t>> h) : text(std::move(t)), held(std::move(h)) {
    *held += text.size();
  }
  ~CountedText() { *held -= text.size(); }
  CountedText(const CountedText&) = delete;
  CountedText& operator=(const CountedText&) = delete;
  const std::string text;
  const std::shared_ptr<std::atomic<std::size_t>> held;
};

}  // namespace

void LanBusChannel::publish(std::string text) {
  std::vector<std::pair<Cursor*, Handler>> ready;
  std::vector<std::function<void()>> overruns;
  const auto counted = std::make_shared<const CountedText>(std::move(text), held_);
  const Message message(counted, &counted->text);
  {
    std::lock_guard lock(mutex_);
    if (cursors_.empty()) return;
    ring_[published_ % kCapacity] = message;  // the oldest leaves the ring
    ++published_;
    // A waiting cursor has read everything before this message.
    for (Cursor* cursor : waiting_) {
      cursor->next_ = published_;
      if (!cursor->holding_from_) cursor->holding_from_ = published_ - 1;
      ready.emplace_back(cursor, std::move(cursor->waiting_));
    }
    waiting_.clear();
    // Past the budget, only the writes holding what the ring has let go can
    // give bytes back.
    if (*held_ > budget_) {
      for (Cursor* cursor : cursors_) {
        if (cursor->holding_from_ && *cursor->holding_from_ + kCapacity < published_ && cursor->overrun_) {
          overruns.push_back(std::exchange(cursor->overrun_, nullptr));
        }
      }
    }
  }
  for (auto& overrun : overruns) overrun();
  // A cursor with a pending wait stays alive until its handler has run.
  for (auto& [cursor, handler] : ready) cursor->complete(std::move(handler), Received{Received::Status::message, message});
}

std::unique_ptr<LanBusChannel::Cursor> LanBusChannel::subscribe(asio::any_io_executor executor,
                                                                std::function<void()> overrun) {
  std::lock_guard lock(mutex_);
  auto cursor = std::make_unique<Cursor>(*this, std::move(executor), published_, std::move(overrun));
  cursors_.push_back(cursor.get());
  return cursor;
}

std::optional<Received> LanBusChannel::take_locked(Cursor& cursor) {
  if (published_ - cursor.next_ > kCapacity) return Received{Received::Status::lagged, nullptr};
  if (cursor.next_ == published_) return std::nullopt;
  if (!cursor.holding_from_) cursor.holding_from_ = cursor.next_;
  Message message = ring_[cursor.next_ % kCapacity];
  ++cursor.next_;
  return Received{Received::Status::message, std::move(message)};
}

LanBusChannel::Cursor::~Cursor() {
  std::lock_guard lock(channel_.mutex_);
  std::erase(channel_.cursors_, this);
  std::erase(channel_.waiting_, this);
}

// Completes on the cursor's executor, so that a waiting client resumes on its
// strand and never inside the publisher's call.
void LanBusChannel::Cursor::complete(Handler handler, Received outcome) {
  asio::post(executor_, [h = std::move(handler), o = std::move(outcome)]() mutable { h->complete(std::move(o)); });
}

std::optional<Received> LanBusChannel::Cursor::try_receive() {
  std::lock_guard lock(channel_.mutex_);
  return channel_.take_locked(*this);
}

void LanBusChannel::Cursor::start_receive(Handler handler) {
  std::optional<Received> outcome;
  {
    std::lock_guard lock(channel_.mutex_);
    outcome = channel_.take_locked(*this);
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

void LanBusChannel::Cursor::written() {
  std::lock_guard lock(channel_.mutex_);
  holding_from_.reset();
}

}  // namespace gateway
