/*
 * Runs coroutine tasks on an io_context driven by a set of worker threads, with a separate pool
 * for blocking work. spawn counts a task in and its completion handler counts it out, which is
 * what wait_idle and the destructor wait on.
 */
#include "commands/runtime.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "commands/value_reader.h"

namespace commands {

std::string panic_text(std::uint64_t task_id, const char* message) {
  std::string text = "task " + std::to_string(task_id) + " panicked";
  if (message && *message) text += " with message " + quote_text(message);
  return text;
}

Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads)
    : guard_(asio::make_work_guard(io_)), blocking_(blocking_threads) {
  for (unsigned i = 0; i < worker_threads; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  wait_idle();
  guard_.reset();
  io_.stop();
  for (auto& t : workers_) t.join();
  blocking_.join();
}

void Runtime::spawn(std::function<asio::awaitable<void>()> task) {
  {
    // Counted before co_spawn, since a worker could otherwise finish the task first and lower a
    // count that never included it.
    std::lock_guard lock(idle_mutex_);
    ++outstanding_;
  }
  asio::co_spawn(io_, std::move(task), [this](std::exception_ptr) { task_finished(); });
}

void Runtime::task_finished() {
  std::lock_guard lock(idle_mutex_);
  if (--outstanding_ == 0) idle_cv_.notify_all();
}

void Runtime::wait_idle() {
  std::unique_lock lock(idle_mutex_);
  idle_cv_.wait(lock, [this] { return outstanding_ == 0; });
}

}  // namespace commands
