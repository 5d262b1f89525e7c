#pragma once
// The native commands run off the thread that receives the calls (the
// shell's event loop, the command runner's input): a command that takes
// seconds (a print) never freezes the windows. Each command queue
// (CommandQueue) has a thread of its own that takes its calls in the order
// they were made, so that a print holds only the printer's other commands;
// the commands that the dispatcher spawns go on to the application's runtime
// from there.

#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "commands/call.h"
#include "commands/command_table.h"

namespace commands {

class CommandWorker {
 public:
  CommandWorker();
  ~CommandWorker();  // finishes the running calls, drops the queued ones
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  void post(Call call);
  // Returns once every call posted so far has run (or been spawned).
  void wait_idle();

 private:
  class Queue {
   public:
    Queue();
    ~Queue();
    void post(Call call);
    void wait_idle();

   private:
    void loop();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Call> calls_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
  };
  std::array<std::unique_ptr<Queue>, 2> queues_;  // by CommandQueue
};

}  // namespace commands
