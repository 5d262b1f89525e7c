#include "platform/process.h"

#include <gtest/gtest.h>

namespace {

TEST(Process, MissingProgramIsReportedAsNotFound) {
  auto started = platform::spawn_detached({"/nonexistent/speaker", {}, {}});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "program not found");
  auto bare = platform::spawn_detached({"no-such-program-mirelund", {}, {}});
  EXPECT_EQ(bare.error(), "program not found");
}

TEST(Process, ArgumentsAndEnvironmentReachTheChildUnchanged) {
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

TEST(Process, OsErrorTextCarriesTheCode) {
  EXPECT_EQ(platform::os_error_text(2), "No such file or directory (os error 2)");
}

}  // namespace
