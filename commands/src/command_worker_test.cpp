#include "commands/command_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "commands/application.h"

namespace commands {
namespace {

// The thread that receives the calls hands them over and goes on at once,
// even while a print holds its queue. A print holds only the printer's other
// commands: a journal command behind it answers at once. Each queue answers
// in the order the calls were made.
TEST(CommandWorker, APrintHoldsOnlyThePrintersCommandsAndEachQueueKeepsItsOrder) {
  Application app;
  std::promise<void> paper_out;
  std::shared_future<void> printed = paper_out.get_future().share();
  app.commands().add_sync(
      "print_receipt",
      [printed](CallArgs&) {
        printed.wait();
        return Answer::null();
      },
      CommandQueue::printers);
  app.commands().add_sync("set_printer_enabled", [](CallArgs&) { return Answer::null(); }, CommandQueue::printers);
  app.commands().add_sync("terminal_wal_load", [](CallArgs&) { return Answer::null(); });
  app.commands().add_sync("terminal_wal_write", [](CallArgs&) { return Answer::null(); });

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> answered;
  const auto call = [&](const std::string& name) {
    return Call{name, nlohmann::json::object(), &app, Window{"main"}, Reply([&, name](Answer answer) {
                  std::lock_guard lock(mutex);
                  answered.push_back(name + (answer.ok() ? "" : ": " + answer.text()));
                  changed.notify_all();
                })};
  };
  auto wait_for = [&](std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return answered.size() == count; });
  };

  CommandWorker worker;
  worker.post(call("print_receipt"));
  worker.post(call("set_printer_enabled"));
  worker.post(call("terminal_wal_load"));
  worker.post(call("no_such"));
  worker.post(call("terminal_wal_write"));
  EXPECT_TRUE(wait_for(3));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(answered, (std::vector<std::string>{"terminal_wal_load", "no_such: Command no_such not found",
                                                  "terminal_wal_write"}));
  }
  paper_out.set_value();
  worker.wait_idle();
  ASSERT_TRUE(wait_for(5));
  EXPECT_EQ(std::vector<std::string>(answered.end() - 2, answered.end()),
            (std::vector<std::string>{"print_receipt", "set_printer_enabled"}));
}

}  // namespace
}  // namespace commands
