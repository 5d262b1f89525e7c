#include "main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

namespace app_shell {
namespace {

// Answers to pages come from worker threads, also while the loop is not
// running (as the program ends): they must still run on the loop's thread.
TEST(PostToMain, WorkFromAnotherThreadRunsOnlyOnTheLoopsThread) {
  std::thread::id ran_on;
  std::thread worker([&ran_on] { post_to_main([&ran_on] { ran_on = std::this_thread::get_id(); }); });
  worker.join();
  EXPECT_EQ(ran_on, std::thread::id());  // not yet, and not on the worker

  for (int turn = 0; turn < 100 && ran_on == std::thread::id(); ++turn) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(PostToMain, FromTheRunningLoopItRunsAtOnceAndInOrder) {
  std::vector<int> order;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const guint give_up = g_timeout_add_seconds(10, [](gpointer l) {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  std::thread worker([&order, loop] {
    for (int i = 0; i < 100; ++i) post_to_main([&order, i] { order.push_back(i); });
    post_to_main([&order, loop] {
      post_to_main([&order] { order.push_back(-1); });  // on the loop's thread: at once
      order.push_back(100);
      g_main_loop_quit(loop);
    });
  });
  g_main_loop_run(loop);
  worker.join();
  g_source_remove(give_up);
  g_main_loop_unref(loop);
  ASSERT_EQ(order.size(), 102u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(order[100], -1);
  EXPECT_EQ(order[101], 100);
}

}  // namespace
}  // namespace app_shell
