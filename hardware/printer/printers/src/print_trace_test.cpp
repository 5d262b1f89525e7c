/*
 * Tests append_print_trace on real files in a temporary folder: the form of a line, the move of a
 * full file and the stderr text of failures. Each test starts with its folder removed and uses one
 * fixed time, whose local text SetUp works out after setting the zone, so expected output can be
 * compared whole.
 */
#include "printers/print_trace.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/clock.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
using hardware::print_trace::append_print_trace;
using hardware::print_trace::kRotateAtBytes;
using nlohmann::json;

class PrintTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    // POSIX counts zone offsets westward, so KST-9 is nine hours ahead of UTC and 00:26 UTC reads
    // 09:26. tzset() makes the C library take up the change.
    setenv("TZ", "KST-9", 1);
    tzset();
    now_text_ = platform::format_rfc3339_local(now_);  // Windows keeps its own zone
    // The process id keeps test processes that run at once out of each other's folder.
    dir_ = fs::temp_directory_path() / ("print-trace-" + std::to_string(getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    unsetenv("TZ");
    tzset();
  }
  std::string trace(const char* name = "kitchen_print_trace.jsonl") {
    auto text = platform::read_file(dir_ / "data" / name);
    return text ? *text : "(missing)";
  }
  const platform::Clock::time_point now_ = *platform::parse_rfc3339("2026-03-14T00:26:53.5897932Z");
  std::string now_text_;  // in Korea "2026-03-14T09:26:53.589793200+09:00"
  fs::path dir_;
};

// nlohmann::json keeps object keys sorted, so logged_at lands after event but before orderNumber
// and value. The last case shows that a logged_at sent by the caller is overwritten.
TEST_F(PrintTrace, WritesOneSortedCompactLineStampedWithTheTime) {
  const std::string stamp = "\"logged_at\":\"" + now_text_ + "\"";
  struct Case {
    const char* record;
    std::string line;
  } cases[] = {
      {R"({"orderNumber":"A-12","event":"queued"})", std::string(R"({"event":"queued",)") + stamp + R"(,"orderNumber":"A-12"})"},
      {R"("abc")", std::string("{") + stamp + R"(,"value":"abc"})"},
      {"null", std::string("{") + stamp + R"(,"value":null})"},
      {R"([1,{"b":1,"a":"주방"}])", std::string("{") + stamp + R"(,"value":[1,{"a":"주방","b":1}]})"},
      {R"({"logged_at":"yesterday","z":{"y":2,"x":1}})", std::string("{") + stamp + R"(,"z":{"x":1,"y":2}})"},
  };
  std::string expected;
  for (const auto& c : cases) {
    append_print_trace(dir_ / "data", json::parse(c.record), now_);
    expected += c.line + "\n";
  }
  EXPECT_EQ(trace(), expected);
}

TEST_F(PrintTrace, MovesAFullTraceAsideBeforeTheNextRecord) {
  ASSERT_TRUE(platform::create_directories(dir_ / "data"));
  // One byte under the limit: the first append still goes to this file and takes it past the
  // limit, so only the second one rotates.
  const std::string almost(kRotateAtBytes - 1, 'x');
  ASSERT_TRUE(platform::write_file_atomically(dir_ / "data" / "kitchen_print_trace.jsonl", almost));
  ASSERT_TRUE(platform::write_file_atomically(dir_ / "data" / "kitchen_print_trace.1.jsonl", "older"));

  append_print_trace(dir_ / "data", json{{"n", 1}}, now_);  // 5 MiB - 1: appended
  EXPECT_EQ(trace("kitchen_print_trace.1.jsonl"), "older");
  const std::string full = trace();
  EXPECT_GE(full.size(), kRotateAtBytes);

  append_print_trace(dir_ / "data", json{{"n", 2}}, now_);  // full: rotated
  EXPECT_EQ(trace("kitchen_print_trace.1.jsonl"), full);
  EXPECT_EQ(trace(), R"({"logged_at":")" + now_text_ + R"(","n":2})" "\n");
}

TEST_F(PrintTrace, LogsEveryFailureAndDropsTheRecord) {
  ASSERT_TRUE(platform::create_directories(dir_));
  ASSERT_TRUE(platform::write_file_atomically(dir_ / "file", "x"));
  // A directory in the trace file's place lets the folder step succeed and makes the open fail.
  ASSERT_TRUE(platform::create_directories(dir_ / "data" / "kitchen_print_trace.jsonl"));
  struct Case {
    platform::Result<fs::path> data_dir;
    std::string log;
  } cases[] = {
      {platform::Error{"unknown path"}, "[print_trace] app_data_dir resolve 실패: unknown path\n"},
      {dir_ / "file" / "data",
       "[print_trace] 디렉토리 생성 실패 (" + (dir_ / "file" / "data").string() + "): Not a directory (os error 20)\n"},
      {dir_ / "data", "[print_trace] open 실패 (" + (dir_ / "data" / "kitchen_print_trace.jsonl").string() +
                          "): Is a directory (os error 21)\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    append_print_trace(c.data_dir, json{{"a", 1}}, now_);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
  }
}

}  // namespace
