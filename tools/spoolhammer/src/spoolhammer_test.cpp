/*
 * Checks the page bytes, the argument rules and the report, mostly by calling tool_main in this
 * process with string streams, and at the end by running the built program. The fixture gives each
 * test its own folder of ports and names it in MIRELUND_SERIAL_DIR; a test links a port there to a
 * fake printer when it needs one that answers. Times differ from run to run, so pages are compared
 * with their clock masked and reports by pattern or by their fixed parts.
 */
#include "spoolhammer.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <sstream>

#include "platform/process.h"
#include "testkit/serial.h"

namespace {

using namespace std::chrono_literals;

struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

// The vector carries no closing null pointer, which works because tool_main goes by the count
// alone. An empty vector stands for a program started without even its own name.
ToolRun run(std::vector<const char*> argv) {
  std::ostringstream out, err;
  const int code = spoolhammer::tool_main(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, out.str(), err.str()};
}

// The page layout with its time of day replaced by "T".
std::string page_with_time_masked(const std::string& page) {
  // The pattern asks for exactly three digits of milliseconds and the line end. A time in another
  // form stays unmasked and makes the comparison fail.
  return std::regex_replace(page, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d\r\n)"), "T\r\n");
}

// The bytes are written out here and not taken from the code under test, so a change to any
// command shows up. The number comes as text to let a test state its padding. The middle part
// holds zero bytes and therefore needs its length of 6.
std::string expected_page(const std::string& number) {
  return std::string("\x1b@\x1b" "a\x01\x1b" "E\x01\x1d!\x33STRESS #") + number + "\r\n" +
         std::string("\x1d!\x00\x1b" "E\x00", 6) + "T\r\n\r\n\r\n\r\n\r\n\x1dV\x01\x1bi";
}

class Spoolhammer : public ::testing::Test {
 protected:
  // The variable belongs to the whole process, so a run started on another thread sees it too. The
  // folder is a member and exists before this call and until after TearDown.
  void SetUp() override { setenv("MIRELUND_SERIAL_DIR", folder_.path().string().c_str(), 1); }
  void TearDown() override { unsetenv("MIRELUND_SERIAL_DIR"); }
  testkit::SerialFolder folder_;
};

TEST_F(Spoolhammer, RefusesAMissingArgumentOrABadNumber) {
  const std::string usage_tail = " <PORT> <BAUD> [COUNT=20] [DELAY_MS=100]\n";
  // Without a program name the usage line falls back to "spoolhammer"; otherwise it repeats the
  // name as given.
  EXPECT_EQ(run({}).err, "사용법: spoolhammer" + usage_tail);
  EXPECT_EQ(run({"./sh"}).err, "사용법: ./sh" + usage_tail);
  EXPECT_EQ(run({"./sh", "COM3"}).err, "사용법: ./sh" + usage_tail);
  // The values break different rules: a sign, spaces or letters around the digits, no digits at
  // all, a second "+", and 4294967296, one more than 32 bits hold.
  for (const char* baud : {"-9600", "9600 ", " 9600", "96k", "", "+", "-", "++9600", "4294967296"}) {
    const ToolRun r = run({"spoolhammer", "COM3", baud});
    EXPECT_EQ(r.code, 2) << baud;
    EXPECT_EQ(r.err, std::string("BAUD 파싱 실패: ") + baud + "\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(run({}).code, 2);

}

// An unreadable COUNT or DELAY_MS takes its default without a word; the
// largest DELAY_MS is taken as given.
TEST_F(Spoolhammer, AnUnreadableCountOrDelayTakesItsDefault) {
  // A COUNT of 0 keeps the delay cases to the header and summary, so even the largest delay is
  // never slept. The COUNT cases fall back to twenty pages and use a delay of 0 to stay quick.
  struct Case {
    std::vector<const char*> argv;
    std::string header;
  } cases[] = {
      {{"spoolhammer", "COM3", "9600", "0", "-5"}, "▶ COM3 @ 9600bps — 0건, 간격 100ms\n"},
      {{"spoolhammer", "COM3", "9600", "0", "99999999999999999999"}, "▶ COM3 @ 9600bps — 0건, 간격 100ms\n"},
      {{"spoolhammer", "COM3", "9600", "0", "18446744073709551615"},
       "▶ COM3 @ 9600bps — 0건, 간격 18446744073709551615ms\n"},
      {{"spoolhammer", "COM3", "9600", "abc", "0"}, "▶ COM3 @ 9600bps — 20건, 간격 0ms\n"},
      {{"spoolhammer", "COM3", "9600", "-1", "0"}, "▶ COM3 @ 9600bps — 20건, 간격 0ms\n"},
      {{"spoolhammer", "COM3", "9600", "4294967296", "0"}, "▶ COM3 @ 9600bps — 20건, 간격 0ms\n"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run(c.argv);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with(c.header)) << r.out;
  }
  // No printer on COM3: the default twenty pages are all tried.
  const ToolRun twenty = run({"spoolhammer", "COM3", "9600", "abc", "0"});
  EXPECT_EQ(twenty.code, 1);
  EXPECT_NE(twenty.out.find("성공: 0 / 20\n실패: 20\n"), std::string::npos) << twenty.out;
}

TEST_F(Spoolhammer, ZeroPagesGiveTheHeaderAndTheSummaryOnly) {
  const ToolRun r = run({"spoolhammer", "COM3", "+9600", "0", "7"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  // The whole output must match, which also shows that the line of minimum, average and maximum is
  // left out when no page was printed. The "+" of the baud rate does not reach the header.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("▶ COM3 @ 9600bps — 0건, 간격 7ms\n\n=== 결과 ===\n"
                                                 "성공: 0 / 0\n실패: 0\n총 소요: \\d+ms\n")))
      << r.out;
}

TEST_F(Spoolhammer, PrintsNumberedPagesAndTimesEach) {
  testkit::FakePrinter printer;
  folder_.link("COM3", printer.pty());
  // The sixth argument lies beyond those that tool_main reads and must not disturb the run.
  const ToolRun r = run({"spoolhammer", "COM3", "115200", "3", "0", "ignored"});
  EXPECT_EQ(r.code, 0);
  // The time column is five characters wide: up to four blanks or digits and then a digit.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("▶ COM3 @ 115200bps — 3건, 간격 0ms\n"
                                                 "\\[  1/3\\] OK   [ \\d]{4}\\dms\n"
                                                 "\\[  2/3\\] OK   [ \\d]{4}\\dms\n"
                                                 "\\[  3/3\\] OK   [ \\d]{4}\\dms\n"
                                                 "\n=== 결과 ===\n성공: 3 / 3\n실패: 0\n총 소요: \\d+ms\n"
                                                 "인쇄당: min \\d+ms / avg \\d+ms / max \\d+ms\n")))
      << r.out;
  const std::string one = expected_page("001");
  ASSERT_TRUE(printer.wait_for(3 * one.size()));
  EXPECT_EQ(page_with_time_masked(printer.received()), one + expected_page("002") + expected_page("003"));
}

// A user may name the port by its device path (/dev/ttyUSB0, \\.\COM12).
TEST_F(Spoolhammer, TakesThePortsDevicePath) {
  testkit::FakePrinter printer;
  folder_.link(testkit::kDevicePortName, printer.pty());
  const std::string device = (folder_.path() / testkit::kDevicePortName).string();
  const ToolRun r = run({"spoolhammer", device.c_str(), "9600", "1", "0"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("[  1/1] OK"), std::string::npos) << r.out;
  ASSERT_TRUE(printer.wait_for(expected_page("001").size()));
  EXPECT_EQ(page_with_time_masked(printer.received()), expected_page("001"));
}

TEST_F(Spoolhammer, AFailedPageIsCountedListedAndGoesOn) {
  // Declared before the future below, whose destructor waits for the run to end. If an assertion
  // returns early, the printer is therefore still there until the tool has finished.
  testkit::FakePrinter printer;
  folder_.link("COM3", printer.pty());
  // The printer goes away during the pause after page 1.
  auto running = std::async(std::launch::async, [] { return run({"spoolhammer", "COM3", "9600", "2", "300"}); });
  // The time is of fixed width, so a page built here is as long as the one the tool sends. Once
  // that many bytes have arrived, page 1 has been written in full.
  ASSERT_TRUE(printer.wait_for(spoolhammer::build_test_page(1).size()));
  // This has to happen within the 300 ms pause, before page 2 opens the port. The printer itself
  // stays alive; only its name goes, so the failure comes from opening and not from writing.
  folder_.unlink("COM3");
  const ToolRun r = running.get();
  EXPECT_EQ(r.code, 1);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m, std::regex("▶ COM3 @ 9600bps — 2건, 간격 300ms\n"
                                                    "\\[  1/2\\] OK   [ \\d]{4}(\\d)ms\n"
                                                    "\\[  2/2\\] FAIL        연결 실패: (.+)\n"
                                                    "\n=== 결과 ===\n성공: 1 / 2\n실패: 1\n총 소요: \\d+ms\n"
                                                    "인쇄당: min (\\d+)ms / avg (\\d+)ms / max (\\d+)ms\n"
                                                    "\n실패 상세:\n  #2: 연결 실패: (.+)\n")))
      << r.out;
  // Groups 3 to 5 are the minimum, average and maximum, which are equal because one page was
  // printed. Groups 2 and 6 are the same failure, first on its page's line and then in the list at
  // the end.
  EXPECT_EQ(m[3], m[4]);
  EXPECT_EQ(m[4], m[5]);
  EXPECT_EQ(m[2], m[6]);
}

TEST_F(Spoolhammer, AMissingPortFailsEveryPageWithTheDefaultCountAndDelay) {
  const auto started = std::chrono::steady_clock::now();
  const ToolRun r = run({"spoolhammer", "COM3", "9600"});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.code, 1);
  // The system's own text for the error is asked for here, so the expectation does not depend on
  // the platform's wording.
  const std::string missing = platform::os_error_text(testkit::kNoSuchPortError);
  std::string pages;
  std::string details;
  for (int n = 1; n <= 20; ++n) {
    char counter[16];
    std::snprintf(counter, sizeof counter, "[%3d/20]", n);
    pages += std::string(counter) + " FAIL        연결 실패: " + missing + "\n";
    details += "  #" + std::to_string(n) + ": 연결 실패: " + missing + "\n";
  }
  // The total time stands between the summary and the details and cannot be predicted, so the text
  // before it and the text after it are checked apart.
  EXPECT_TRUE(r.out.starts_with("▶ COM3 @ 9600bps — 20건, 간격 100ms\n" + pages + "\n=== 결과 ===\n성공: 0 / 20\n실패: 20\n"))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("ms\n\n실패 상세:\n" + details)) << r.out;
  EXPECT_EQ(r.out.find("인쇄당"), std::string::npos);
  // Twenty pages have nineteen pauses between them, so the run takes at least 1.9 s.
  EXPECT_GE(took, 19 * 100ms);  // a pause after every page but the last
}

// Three digits are a minimum width and not a limit: 7 becomes "007", while 1000 keeps its four
// digits.
TEST(SpoolhammerPage, NumbersArePaddedToThreeDigitsAtLeast) {
  EXPECT_EQ(page_with_time_masked(spoolhammer::build_test_page(7)), expected_page("007"));
  EXPECT_EQ(page_with_time_masked(spoolhammer::build_test_page(1000)), expected_page("1000"));
}

TEST(SpoolhammerProgram, ExitsWithItsCodeFromTheCommandLine) {
  testkit::SerialFolder folder;
  testkit::FakePrinter printer;
  folder.link("COM5", printer.pty());
  // The folder is handed over in the child's environment, as this test does not use the fixture
  // that sets it for the process.
  auto ok = platform::run_and_capture(
      {MIRELUND_BIN_DIR "/spoolhammer", {"COM5", "57600", "1", "0"}, {{"MIRELUND_SERIAL_DIR", folder.path().string()}}}, 30s);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->exit_code, 0);
  // The console's lines end in "\r\n" on Windows.
  const std::string output = std::regex_replace(ok->standard_output, std::regex("\r\n"), "\n");
  EXPECT_TRUE(output.starts_with("▶ COM5 @ 57600bps — 1건, 간격 0ms\n[  1/1] OK   ")) << output;
  // COM6 was never linked, so its single page fails and the program exits with 1.
  auto failed = platform::run_and_capture(
      {MIRELUND_BIN_DIR "/spoolhammer", {"COM6", "57600", "1", "0"}, {{"MIRELUND_SERIAL_DIR", folder.path().string()}}}, 30s);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->exit_code, 1);
  // A missing or unreadable BAUD ends the program before it opens a port, so these runs need no
  // folder.
  EXPECT_EQ(platform::run_and_capture({MIRELUND_BIN_DIR "/spoolhammer", {"COM5"}, {}}, 30s)->exit_code, 2);
  EXPECT_EQ(platform::run_and_capture({MIRELUND_BIN_DIR "/spoolhammer", {"COM5", "96k"}, {}}, 30s)->exit_code, 2);
}

}  // namespace
