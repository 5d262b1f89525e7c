#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

namespace fs = std::filesystem;

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("files-test-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    ASSERT_TRUE(platform::create_directories(dir_ / "a" / "b"));
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Files, AtomicWriteReplacesTheWholeFileAndLeavesNoTemporary) {
  const auto path = dir_ / "a" / "b" / "printer_config.json";
  ASSERT_TRUE(platform::write_file_atomically(path, "old contents that are longer"));
  ASSERT_TRUE(platform::write_file_atomically(path, "new"));
  EXPECT_EQ(platform::read_file(path).value(), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "a" / "b"), fs::directory_iterator()), 1);
}

TEST_F(Files, AtomicWriteIntoAMissingFolderFailsWithoutCreatingAnything) {
  EXPECT_FALSE(platform::write_file_atomically(dir_ / "missing" / "x", "y"));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(Files, AppendsCreateAPrivateFileAndAddLines) {
  const auto path = dir_ / "log.jsonl";
  ASSERT_TRUE(platform::append_to_file(path, "{\"a\":1}\n", true));
  ASSERT_TRUE(platform::append_to_file(path, "{\"a\":2}\n", false));
  EXPECT_EQ(platform::read_file(path).value(), "{\"a\":1}\n{\"a\":2}\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_TRUE(platform::read_file(dir_ / "none").error().starts_with("No such file or directory"));
}

TEST_F(Files, AppendFailuresNameTheStepThatFailed) {
  platform::AppendStep step = platform::AppendStep::sync;
  auto on_folder = platform::append_to_file(dir_ / "a", "x\n", true, &step);
  ASSERT_FALSE(on_folder);
  EXPECT_EQ(on_folder.error(), "Is a directory (os error 21)");
  EXPECT_EQ(step, platform::AppendStep::open);
  auto full = platform::append_to_file("/dev/full", "x\n", true, &step);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "No space left on device (os error 28)");
  EXPECT_EQ(step, platform::AppendStep::write);
}

TEST_F(Files, FileLockExcludesASecondHolderInTheSameProcess) {
  const auto lock_path = dir_ / "journal.lock";
  auto first = platform::FileLock::acquire(lock_path);
  ASSERT_TRUE(first);
  auto second = std::async(std::launch::async, [&] { return platform::FileLock::acquire(lock_path).ok(); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  { auto release = std::move(first.value()); }
  EXPECT_TRUE(second.get());
}

}  // namespace
