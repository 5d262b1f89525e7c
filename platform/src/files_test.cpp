/*
 * Runs the file operations against a real folder, made afresh for each test and removed after it.
 * The tests compare contents, permission bits and error texts as a POSIX system gives them. For
 * locks they start a second thread, which must still be waiting after 200 milliseconds and must
 * get through once the first holder is gone.
 */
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
    // The process id keeps test programs running side by side apart; a folder left by an earlier
    // process with the same id is cleared first.
    dir_ = fs::temp_directory_path() / ("files-test-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    ASSERT_TRUE(platform::create_directories(dir_ / "a" / "b"));
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Files, AtomicWriteReplacesTheWholeFileAndLeavesNoTemporary) {
  const auto path = dir_ / "a" / "b" / "printer_config.json";
  // The first text is the longer one, so that writing over it in place would leave a tail behind
  // "new".
  ASSERT_TRUE(platform::write_file_atomically(path, "old contents that are longer"));
  ASSERT_TRUE(platform::write_file_atomically(path, "new"));
  EXPECT_EQ(platform::read_file(path).value(), "new");
  // The one entry is the target itself; a temporary left behind would make two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "a" / "b"), fs::directory_iterator()), 1);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);

  // A program file keeps being a program when it is replaced.
  using fs::perms;
  ASSERT_TRUE(platform::write_file_atomically(path, "#!/bin/sh\n", perms::owner_all | perms::group_read |
                                                                       perms::group_exec | perms::others_read |
                                                                       perms::others_exec));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755);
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
  EXPECT_EQ(platform::read_file_if_exists(dir_ / "none").value(), std::nullopt);
  // A missing parent folder counts as absence too, not as an error.
  EXPECT_EQ(platform::read_file_if_exists(dir_ / "none" / "deeper").value(), std::nullopt);
  EXPECT_EQ(platform::read_file_if_exists(path).value(), "{\"a\":1}\n{\"a\":2}\n");
  EXPECT_TRUE(platform::read_file_if_exists(dir_).error().starts_with("Is a directory"));
}

TEST_F(Files, FileLockExcludesASecondHolderInTheSameProcess) {
  const auto lock_path = dir_ / "journal.lock";
  auto first = platform::FileLock::acquire(lock_path);
  ASSERT_TRUE(first);
  // The lock must hold between two openings within one process, which a lock owned by the process
  // as a whole would not do.
  auto second = std::async(std::launch::async, [&] { return platform::FileLock::acquire(lock_path).ok(); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  { auto release = std::move(first.value()); }
  // The block above moves the lock into a local that dies at once, which releases it. That has to
  // happen before the test ends, because the future's destructor waits for its thread.
  EXPECT_TRUE(second.get());
}

TEST_F(Files, OutputFileTellsANewFileAndItsLastByte) {
  const auto path = dir_ / "journal.jsonl";
  {
    auto file = platform::OutputFile::open_append(path);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->created());
    EXPECT_EQ(file->last_byte().value(), std::nullopt);
    ASSERT_TRUE(file->write("{\"a\":1}"));
    ASSERT_TRUE(file->sync());
    EXPECT_EQ(file->last_byte().value(), '}');
  }
  auto again = platform::OutputFile::open_append(path);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->created());
  ASSERT_TRUE(again->write("\n"));
  EXPECT_EQ(again->last_byte().value(), '\n');
  EXPECT_EQ(platform::read_file(path).value(), "{\"a\":1}\n");

  // A name already taken is refused, which keeps write_file_atomically from writing into the
  // temporary of another call.
  EXPECT_TRUE(platform::OutputFile::create_new(path).error().starts_with("File exists"));
  EXPECT_TRUE(platform::OutputFile::open_append(dir_ / "missing" / "x").error().starts_with("No such file"));
}

TEST_F(Files, FileLockOpensAndLocksInTwoSteps) {
  EXPECT_TRUE(platform::FileLock::open(dir_ / "missing" / "x.lock").error().starts_with("No such file"));
  auto first = platform::FileLock::open(dir_ / "x.lock");
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->lock());
  auto second = platform::FileLock::open(dir_ / "x.lock");
  ASSERT_TRUE(second) << "opening never waits for the holder";
  // The thread uses `second` by reference; the future is declared later and so is destroyed first,
  // after its thread has ended.
  auto waiting = std::async(std::launch::async, [&] { return second->lock().ok(); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  { auto release = std::move(first.value()); }
  EXPECT_TRUE(waiting.get());
}

TEST_F(Files, InputFileReadsAllOrUpToALimit) {
  const auto path = dir_ / "attempt.bin";
  ASSERT_TRUE(platform::write_file_atomically(path, "0123456789"));
  auto file = platform::InputFile::open_if_exists(path);
  ASSERT_TRUE(file && *file);
  EXPECT_EQ((*file)->read_up_to(4).value(), "0123");
  // Reads go on where the last one stopped, and at the end they give an empty text, not an error.
  EXPECT_EQ((*file)->read_all().value(), "456789");
  EXPECT_EQ((*file)->read_up_to(4).value(), "");
  EXPECT_EQ(platform::InputFile::open_if_exists(dir_ / "none").value(), std::nullopt);
  auto folder = platform::InputFile::open_if_exists(dir_);
  ASSERT_TRUE(folder && *folder) << "a folder opens; reading it fails";
  EXPECT_TRUE((*folder)->read_all().error().starts_with("Is a directory"));
}

}  // namespace
