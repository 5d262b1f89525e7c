#pragma once
// The asynchronous task runtime: spawned commands run as coroutines on a small
// pool of worker threads; blocking work (files, processes, system queries) is
// handed to a separate pool so that it never occupies a worker.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace commands {

namespace asio = boost::asio;

// Blocking work that ended by an exception; what() is the runtime's
// description: "task 7 panicked with message \"...\"".
class TaskFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string panic_text(std::uint64_t task_id, const char* message);

class Runtime {
 public:
  explicit Runtime(unsigned worker_threads = 2, unsigned blocking_threads = 8);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }

  // Runs the coroutine as a detached task; nobody reads its outcome.
  void spawn(std::function<asio::awaitable<void>()> task);

  // Runs `work` on the blocking pool; the awaiting task resumes on a worker.
  // An exception from `work` becomes TaskFailed with the runtime's text.
  template <class F>
  asio::awaitable<std::invoke_result_t<F&>> run_blocking(F work);

  // Blocks until no spawned task is outstanding.
  void wait_idle();

  std::uint64_t next_task_id() { return ++task_counter_; }

 private:
  void task_finished();

  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
  std::vector<std::thread> workers_;
  asio::thread_pool blocking_;
  std::atomic<std::uint64_t> task_counter_{0};
  std::mutex idle_mutex_;
  std::condition_variable idle_cv_;
  std::size_t outstanding_ = 0;
};

namespace runtime_detail {

// The work travels as a coroutine parameter, which lives in the coroutine's
// own frame. (A capturing coroutine lambda built inside the co_await below
// had its captures destroyed twice by g++ 12.)
template <class F>
asio::awaitable<std::invoke_result_t<F&>> call(F work) {
  co_return work();
}

}  // namespace runtime_detail

template <class F>
asio::awaitable<std::invoke_result_t<F&>> Runtime::run_blocking(F work) {
  const std::uint64_t id = next_task_id();
  std::string failure;
  try {
    auto task = runtime_detail::call(std::move(work));
    co_return co_await asio::co_spawn(blocking_.get_executor(), std::move(task), asio::use_awaitable);
  } catch (const std::exception& e) {
    failure = panic_text(id, e.what());
  } catch (...) {
    failure = panic_text(id, nullptr);
  }
  throw TaskFailed(failure);
}

}  // namespace commands
