#include "app_shell/single_instance.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

namespace app_shell {
namespace {

namespace fs = std::filesystem;

struct Instances : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("single_instance_" + std::to_string(getpid()));
  void TearDown() override { fs::remove_all(dir); }

  // Claims from another thread while this one runs the main context, as the
  // first program's event loop would.
  SingleInstance::Role second_start() {
    auto second = std::async(std::launch::async, [this] { return SingleInstance::claim(dir); });
    while (second.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      g_main_context_iteration(nullptr, FALSE);
    }
    auto claimed = second.get();
    EXPECT_TRUE(claimed) << claimed.error();
    return claimed->role();
  }
};

TEST_F(Instances, ALaterStartHandsOverToTheFirstEveryTime) {
  auto first = SingleInstance::claim(dir);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->role(), SingleInstance::Role::first);
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  int calls = 0;
  first->watch([&calls] { ++calls; });

  EXPECT_EQ(second_start(), SingleInstance::Role::handed_over);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(second_start(), SingleInstance::Role::handed_over);
  EXPECT_EQ(calls, 2);
}

TEST_F(Instances, AfterReleaseTheNextStartIsTheFirst) {
  auto first = SingleInstance::claim(dir);
  ASSERT_TRUE(first);
  first->release();
  auto next = SingleInstance::claim(dir);
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->role(), SingleInstance::Role::first);
}

// A restart frees the instance for the new process; when that process
// cannot be started, this one takes it back and later starts still come to it.
TEST_F(Instances, AfterReclaimLaterStartsHandOverAgain) {
  auto first = SingleInstance::claim(dir);
  ASSERT_TRUE(first) << first.error();
  int calls = 0;
  first->watch([&calls] { ++calls; });
  first->release();
  auto reclaimed = first->reclaim();
  ASSERT_TRUE(reclaimed) << reclaimed.error();
  EXPECT_EQ(second_start(), SingleInstance::Role::handed_over);
  EXPECT_EQ(calls, 1);

  // Taken by another process meanwhile: reclaiming fails and leaves it there.
  first->release();
  auto other = SingleInstance::claim(dir);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->role(), SingleInstance::Role::first);
  int other_calls = 0;
  other->watch([&other_calls] { ++other_calls; });
  EXPECT_FALSE(first->reclaim());
  EXPECT_EQ(second_start(), SingleInstance::Role::handed_over);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(other_calls, 1);
}

TEST_F(Instances, ASocketLeftByAnEndedProcessDoesNotBlockTheNextStart) {
  fs::create_directories(dir);
  { std::ofstream(dir / "instance.sock") << "stale"; }
  auto first = SingleInstance::claim(dir);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->role(), SingleInstance::Role::first);
  EXPECT_TRUE(fs::is_socket(dir / "instance.sock"));
}

}  // namespace
}  // namespace app_shell
