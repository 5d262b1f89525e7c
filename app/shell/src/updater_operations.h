#pragma once
// shell:updater.check and shell:updater.downloadAndInstall. The network and
// the disk are never touched on the event loop: the calls run one after the
// other on a thread of their own, and the download's progress comes back to
// the calling window as "shell:updater.progress" events.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "app_updater/updater.h"
#include "operations.h"
#include "windows.h"

namespace app_shell {

class UpdaterOperations {
 public:
  UpdaterOperations(app_updater::UpdaterConfig config, WindowRegistry& windows);
  ~UpdaterOperations();  // finishes the running call, drops the queued ones
  UpdaterOperations(const UpdaterOperations&) = delete;
  UpdaterOperations& operator=(const UpdaterOperations&) = delete;

  void register_in(OperationTable& table);

 private:
  void post(std::function<void()> work);
  void loop();
  void check(const commands::Reply& reply);
  void install(const std::string& label, const std::string& version, const commands::Reply& reply);

  app_updater::Updater updater_;
  WindowRegistry& windows_;
  // What the last check found: the only update an install may take.
  std::optional<app_updater::Update> found_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace app_shell
