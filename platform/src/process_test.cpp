/*
 * Runs real programs to check how children are started: the error for a missing one, arguments and
 * environment, the time limit, and which descriptors a child gets. Captured runs answer through
 * their output, the detached one through a file.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/files.h"

namespace {

TEST(Process, MissingProgramIsReportedAsNotFound) {
  auto started = platform::spawn_detached({"/nonexistent/speaker", {}, {}});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "program not found");
  auto bare = platform::spawn_detached({"no-such-program-mirelund", {}, {}});
  EXPECT_EQ(bare.error(), "program not found");
}

TEST(Process, ArgumentsAndEnvironmentReachTheChildUnchanged) {
  // The "sh" after the script becomes $0, so the text full of shell characters is $1 and must come
  // back unexpanded. The variable's value checks that bytes beyond ASCII pass too.
  auto out = platform::run_and_capture(
      {"/bin/sh", {"-c", "printf '%s|%s' \"$1\" \"$MIRELUND_X\"", "sh", "a; rm -rf / `x` $HOME"}, {{"MIRELUND_X", "값"}}},
      std::chrono::seconds(5));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->exit_code, 0);
  EXPECT_EQ(out->standard_output, "a; rm -rf / `x` $HOME|값");
}

TEST(Process, RunAndCaptureEndsAProgramThatOverrunsItsLimit) {
  auto out = platform::run_and_capture({"/bin/sleep", {"10"}, {}}, std::chrono::milliseconds(100));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->exit_code, -1);
}

// A descriptor of ours without close-on-exec (as a library's socket may be)
// never reaches a child, whichever way it is started.
TEST(Process, ChildrenInheritOnlyTheStandardStreams) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  constexpr int kInheritable = 100;
  // dup2 leaves close-on-exec off on the new descriptor, and the fixed number 100 is what the
  // probe looks for.
  ASSERT_EQ(dup2(pipe_ends[0], kInheritable), kInheritable);
  const std::string probe = "if [ -e /proc/self/fd/100 ]; then printf open; else printf closed; fi";

  auto captured = platform::run_and_capture({"/bin/sh", {"-c", probe}, {}}, std::chrono::seconds(5));
  ASSERT_TRUE(captured);
  EXPECT_EQ(captured->standard_output, "closed");

  const auto answer = std::filesystem::temp_directory_path() / ("process_fds_" + std::to_string(getpid()));
  ASSERT_TRUE(platform::spawn_detached({"/bin/sh", {"-c", probe + " > \"$1\"", "sh", answer.string()}, {}}));
  platform::Result<std::string> detached = platform::error("no answer");
  // Waits up to 100 times 50 ms, five seconds. An empty file is no answer yet, since the shell
  // creates it before printf writes.
  for (int attempt = 0; attempt < 100 && !(detached && !detached->empty()); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    detached = platform::read_file(answer);
  }
  ASSERT_TRUE(detached);
  EXPECT_EQ(*detached, "closed");
  std::filesystem::remove(answer);
  close(kInheritable);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

TEST(Process, OsErrorTextCarriesTheCode) {
  EXPECT_EQ(platform::os_error_text(2), "No such file or directory (os error 2)");
}

}  // namespace
