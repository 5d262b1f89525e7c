#pragma once
// The native commands run off the event loop's thread: a command that takes
// seconds (a print) never freezes the windows. One thread takes the calls in
// the order the pages made them; the commands that the dispatcher spawns go
// on to the application's runtime from there.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "commands/call.h"

namespace app_shell {

class CommandWorker {
 public:
  CommandWorker();
  ~CommandWorker();  // finishes the running call, drops the queued ones
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  void post(commands::Call call);

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<commands::Call> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace app_shell
