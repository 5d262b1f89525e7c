#include "command_worker.h"

#include "commands/command_table.h"

namespace app_shell {

CommandWorker::CommandWorker() : thread_([this] { loop(); }) {}

CommandWorker::~CommandWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void CommandWorker::post(commands::Call call) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(call));
  }
  wake_.notify_one();
}

void CommandWorker::loop() {
  while (true) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    commands::Call call = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    commands::dispatch_call(std::move(call));
  }
}

}  // namespace app_shell
