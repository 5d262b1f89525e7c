#pragma once
// One running program per user. The first process holds an exclusive lock on
// a lock file and listens on a local socket beside it; a later process finds
// the lock taken, tells the first one through the socket that it was started
// again, and ends without opening a window. No desktop bus is involved.

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/result.h"

namespace app_shell {

// $XDG_RUNTIME_DIR/local.mirelund.posapp, else "run" in the application
// data folder.
platform::Result<std::filesystem::path> instance_dir();

class SingleInstance {
 public:
  enum class Role {
    first,        // this process runs the program
    handed_over,  // another process runs it and was told to come forward
  };

  // Claims the instance in `dir` (created with mode 0700 when missing).
  static platform::Result<SingleInstance> claim(const std::filesystem::path& dir);

  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) noexcept;
  ~SingleInstance();

  Role role() const;

  // The first process: `on_second_start` runs on the default GLib main
  // context for every later start.
  void watch(std::function<void()> on_second_start);

  // Stops listening and frees the lock, so that a new process (a restart)
  // becomes the first one.
  void release();

  // After release(), when the new process could not be started: this
  // process holds the instance again and hears later starts as before. Fails
  // when another process holds it by now.
  platform::Result<void> reclaim();

 private:
  struct State;
  explicit SingleInstance(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace app_shell
