/*
 * Tests finding, starting and stopping programs by name against real processes. The fixture writes
 * a shell script whose name holds the test's process id; the tests that need it running start it
 * through the platform or by fork, then poll, because starts and ends take a moment to show.
 * Teardown stops what still runs under that name before its folder goes.
 */
#include "platform/process_list.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

// Tries up to 500 times, 10 ms apart, so it gives up after about five seconds plus the time the
// condition itself takes.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A stand-in program with a name of its own, so that tests running at the same
// time never see each other's processes.
class ProcessList : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("process-list-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    name_ = "StandIn" + std::to_string(getpid()) + ".exe";
    program_ = dir_ / name_;
    // The script writes its working folder to "<program>.cwd" and then runs until it is ended. The
    // temporary stream closes at the end of this statement; a file still open for writing could
    // not be executed.
    std::ofstream(program_) << "#!/bin/sh\npwd > \"$0.cwd\"\nwhile :; do sleep 1; done\n";
    fs::permissions(program_, fs::perms::owner_all);
  }
  void TearDown() override {
    (void)platform::stop_program(name_);
    fs::remove_all(dir_);
  }
  fs::path dir_, program_;
  std::string name_;
};

TEST_F(ProcessList, FindsStartsAndStopsAProgramByNameInAnyCase) {
  EXPECT_FALSE(platform::is_program_running(name_).value());
  auto none = platform::stop_program(name_);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->exit_code, 128);

  ASSERT_TRUE(platform::start_detached_program(program_, dir_));
  ASSERT_TRUE(eventually([&] { return platform::is_program_running(name_).value(); }));
  std::string upper = name_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(platform::is_program_running(upper).value());
  // Without the process id this is a different name, so a partial likeness must not match.
  EXPECT_FALSE(platform::is_program_running("StandIn.exe").value());
  ASSERT_TRUE(eventually([&] { return fs::exists(program_.string() + ".cwd"); }));
  // The shell creates the file before pwd fills it, so existence alone is not enough and the
  // content is polled too.
  EXPECT_TRUE(eventually([&] { return platform::read_file(program_.string() + ".cwd").value() == dir_.string() + "\n"; }));

  auto stopped = platform::stop_program(name_);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->exit_code, 0);
  EXPECT_EQ(stopped->standard_error, "");
  EXPECT_TRUE(eventually([&] { return !platform::is_program_running(name_).value(); }));
}

TEST_F(ProcessList, AnEndedProcessThatWasNotCollectedIsNotRunning) {
  const pid_t child = fork();
  if (child == 0) {
    execl(program_.c_str(), program_.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit ends the child without running the test program's own
    // exit handlers.
    _exit(127);
  }
  ASSERT_GT(child, 0);
  ASSERT_TRUE(eventually([&] { return platform::is_program_running(name_).value(); }));
  // Until waitpid the killed child remains as a zombie with a /proc entry, which the lookup must
  // not count as running.
  kill(child, SIGKILL);
  EXPECT_TRUE(eventually([&] { return !platform::is_program_running(name_).value(); }));
  EXPECT_TRUE(fs::exists("/proc/" + std::to_string(child))) << "the child was collected too early for this test";
  waitpid(child, nullptr, 0);
}

TEST_F(ProcessList, StartingAMissingProgramGivesTheSystemsError) {
  auto started = platform::start_detached_program(dir_ / "missing.exe", dir_);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
  // On Linux the backslashes are ordinary characters, so this is just a relative name that does
  // not exist.
  auto windows_path = platform::start_detached_program("C:\\KICC\\EasyCardK\\EasyCard.exe", "");
  ASSERT_FALSE(windows_path);
  EXPECT_EQ(windows_path.error(), "No such file or directory (os error 2)");
}

}  // namespace
