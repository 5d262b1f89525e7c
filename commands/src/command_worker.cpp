/*
 * Runs posted calls on threads of their own, one per command queue, so a slow call delays only its
 * own queue. post picks the queue from the command table and returns; loop takes calls in order
 * and dispatches them one at a time with the lock released.
 */
#include "commands/command_worker.h"

#include "commands/application.h"

namespace commands {

CommandWorker::CommandWorker() {
  for (auto& queue : queues_) queue = std::make_unique<Queue>();
}

CommandWorker::~CommandWorker() = default;

void CommandWorker::post(Call call) {
  const CommandTable::Entry* entry = call.app->commands().find(call.name);
  // An unknown name goes to the general queue and gets its answer in that queue's order.
  const CommandQueue queue = entry ? entry->queue : CommandQueue::general;
  queues_[static_cast<std::size_t>(queue)]->post(std::move(call));
}

void CommandWorker::wait_idle() {
  for (auto& queue : queues_) queue->wait_idle();
}

CommandWorker::Queue::Queue() : thread_([this] { loop(); }) {}

CommandWorker::Queue::~Queue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void CommandWorker::Queue::post(Call call) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  changed_.notify_all();
}

void CommandWorker::Queue::wait_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || (calls_.empty() && !running_); });
}

void CommandWorker::Queue::loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !calls_.empty(); });
    if (stopping_) return;
    Call call = std::move(calls_.front());
    calls_.pop_front();
    // The call has already left the deque, so without this flag wait_idle would return while it
    // still runs.
    running_ = true;
    lock.unlock();
    dispatch_call(std::move(call));
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}

}  // namespace commands
