#include "command_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "commands/application.h"

namespace app_shell {
namespace {

using commands::Answer;

// The event loop's thread hands the calls over and goes on at once, even
// while a print holds the worker; the calls are answered in the order made.
TEST(CommandWorker, PostingNeverWaitsForACallAndCallsRunInTheOrderMade) {
  commands::Application app;
  std::promise<void> paper_out;
  std::shared_future<void> printed = paper_out.get_future().share();
  app.commands().add_sync("print_receipt", [printed](commands::CallArgs&) {
    printed.wait();
    return Answer::null();
  });
  app.commands().add_sync("terminal_wal_load", [](commands::CallArgs&) { return Answer::null(); });

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> answered;
  const auto call = [&](const std::string& name) {
    return commands::Call{name, nlohmann::json::object(), &app, commands::Window{"main"},
                          commands::Reply([&, name](Answer answer) {
                            std::lock_guard lock(mutex);
                            answered.push_back(name + (answer.ok() ? "" : ": " + answer.text()));
                            changed.notify_all();
                          })};
  };

  CommandWorker worker;
  worker.post(call("print_receipt"));
  worker.post(call("terminal_wal_load"));
  worker.post(call("no_such"));
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(answered.empty());
  }
  paper_out.set_value();
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return answered.size() == 3; }));
  EXPECT_EQ(answered,
            (std::vector<std::string>{"print_receipt", "terminal_wal_load", "no_such: Command no_such not found"}));
}

}  // namespace
}  // namespace app_shell
