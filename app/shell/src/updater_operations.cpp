/*
 * Runs update checks and installs one at a time on a worker thread, so that the thread receiving a
 * call only has to queue it. Each registered operation wraps its arguments and reply in a
 * function, which post() appends to the queue and loop() takes off in order. A check stores what
 * it found, and an install accepts only that stored version. The stored update is touched by the
 * worker alone and so needs no lock; the mutex covers the queue and the stop flag.
 */
#include "updater_operations.h"

#include <iostream>
#include <nlohmann/json.hpp>

#include "main_thread.h"

namespace app_shell {

namespace {

nlohmann::json progress_payload(const app_updater::ProgressEvent& event) {
  using Kind = app_updater::ProgressEvent::Kind;
  switch (event.kind) {
    case Kind::started:
      return {{"event", "Started"},
              {"data", {{"contentLength", event.content_length ? nlohmann::json(*event.content_length) : nullptr}}}};
    case Kind::progress:
      return {{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    case Kind::finished:
      return {{"event", "Finished"}};
  }
  return nullptr;
}

}  // namespace

// The thread is the last member declared, so the mutex, queue and stop flag that loop() uses are
// built before it starts.
UpdaterOperations::UpdaterOperations(app_updater::UpdaterConfig config, WindowRegistry& windows)
    : updater_(std::move(config)), windows_(windows), thread_([this] { loop(); }) {}

UpdaterOperations::~UpdaterOperations() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void UpdaterOperations::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void UpdaterOperations::loop() {
  while (true) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Stopping wins over a filled queue: work still waiting is dropped without being run.
    if (stopping_) return;
    auto work = std::move(queue_.front());
    queue_.pop_front();
    // Released before the work runs, or post() would block its caller for a whole download.
    lock.unlock();
    work();
  }
}

void UpdaterOperations::register_in(OperationTable& table) {
  // null, or {version} of a strictly newer version.
  table.add("shell:updater.check", [this](commands::CallArgs&, const commands::Reply& reply) {
    post([this, reply] { check(reply); });
  });
  // null once the update that the last check found is installed; its
  // progress goes to the calling window.
  table.add("shell:updater.downloadAndInstall", [this](commands::CallArgs& args, const commands::Reply& reply) {
    // Copied out here, since args is only a reference and the queued work may run after this
    // handler has returned.
    const auto version = args.required<std::string>("version");
    post([this, label = args.window().label, version, reply] { install(label, version, reply); });
  });
}

void UpdaterOperations::check(const commands::Reply& reply) {
  auto found = updater_.check();
  if (!found) {
    reply(commands::Answer::failure(found.error()));
    return;
  }
  found_ = *found;
  reply(found_ ? commands::Answer::success(nlohmann::json{{"version", found_->version}}) : commands::Answer::null());
}

void UpdaterOperations::install(const std::string& label, const std::string& version, const commands::Reply& reply) {
  // With 1.4.0 stored, a request for 1.3.0 is refused, as is any request while nothing is stored.
  if (!found_ || found_->version != version) {
    std::cerr << "[updater] no update to v" << version << " was found by the last check\n";
    reply(commands::Answer::failure("설치할 업데이트(v" + version + ")를 찾지 못했습니다. 프로그램을 다시 시작해 주세요."));
    return;
  }
  auto installed = updater_.download_and_install(*found_, [this, &label](const app_updater::ProgressEvent& event) {
    // The posted function may run after this callback has returned, so it holds its own copies; it
    // looks the window up only then, and one closed meanwhile gets nothing.
    post_to_main([this, label, payload = progress_payload(event)] {
      if (const ShellWindow* window = windows_.find(label)) windows_.emit("shell:updater.progress", payload, window);
    });
  });
  if (!installed) {
    std::cerr << "[updater] " << installed.error() << '\n';
    // The screen shows the operator's text; the detail is in the log above.
    reply(commands::Answer::failure(app_updater::failure_text_for_operator(installed.error())));
    return;
  }
  std::cerr << "[updater] v" << version << " installed; it runs from the next start\n";
  // A second install is refused until another check finds an update.
  found_.reset();
  reply(commands::Answer::null());
}

}  // namespace app_shell
