/*
 * Runs whole print jobs through dispatch_print_job against pseudo-terminals that stand in for
 * printers, and checks the answer text, the stderr log, the sleeps and the cool-downs. The fixture
 * hands each dispatch the same folder, fake clock and cooldown table, so a failure in one dispatch
 * can affect the next one in the same test. Most tests use the real print_job_writer; a few pass
 * their own writer to force a late, missing or failing result. Because the drain waits go through
 * the fake clock, seconds of printing cost almost no real time, except in the last test, which
 * uses the real clock.
 */
#include "printers/dispatch.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "fake_print_clock.h"
#include "platform/process.h"
#include "printers/targets.h"
#include "testkit/serial.h"

namespace {

using namespace hardware::printer;
using namespace std::chrono_literals;

// The expected system message is computed at run time rather than written out, because its wording
// depends on the platform the test runs on.
const std::string kMissing = platform::os_error_text(testkit::kNoSuchPortError);
const std::string kHungUp = platform::os_error_text(testkit::kHungUpError);

// Leaving cut_mode out and passing "" are different cases: an absent mode counts as "both" and
// gets five cut bytes, while an empty text is a mode of its own and gets the three modern bytes.
PrinterEntry printer(std::string port, std::uint32_t baud, std::optional<std::string> cut_mode = {}) {
  PrinterEntry p;
  p.port = std::move(port);
  p.baud_rate = baud;
  p.cut_mode = std::move(cut_mode);
  return p;
}

// Returns the matching lines whole, without their newline and in log order, so a comparison with a
// full vector also proves that no further line mentions the part.
std::vector<std::string> lines_with(const std::string& log, const std::string& part) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) != std::string::npos) out.push_back(line);
  }
  return out;
}

// Shared state for the dispatch tests. GoogleTest builds a new fixture for each test, so
// cool-downs and recorded sleeps never carry over from one test to another, only between
// dispatches inside one test.
class Dispatch : public ::testing::Test {
 protected:
  // The environment is rebuilt per call but points to the fixture's clock and cooldown table,
  // which is how a second dispatch sees the first one's failures.
  PrintEnvironment environment() { return {SerialDeviceDir{folder_.path()}, &clock_, &cooldowns_, print_job_writer}; }

  // Runs one dispatch with stderr captured. The log is replaced, not extended, so a test must
  // check log_ before it dispatches again, while clock_.sleeps() keeps growing over all dispatches
  // of the test.
  platform::Result<std::string> dispatch(std::vector<PrinterEntry> targets, std::string document,
                                         PrintJobWriter writer = print_job_writer) {
    auto env = environment();
    env.writer = std::move(writer);
    testing::internal::CaptureStderr();
    auto result = dispatch_print_job(env, std::move(targets), std::move(document));
    log_ = testing::internal::GetCapturedStderr();
    return result;
  }

  testkit::SerialFolder folder_;
  // Must stay declared before cooldowns_, which is built from it; members are initialised in
  // declaration order.
  FakePrintClock clock_;
  CooldownTable cooldowns_{clock_};
  std::string log_;
};

// An empty target list must be answered with an error before the writer is called at all.
TEST_F(Dispatch, NoTargetStartsNothing) {
  bool started = false;
  const auto result = dispatch({}, "doc", [&](PrintJob, const PrintEnvironment&) { started = true; });
  EXPECT_EQ(result.error(), "설정된 프린터가 없습니다. 프린터 설정을 확인하세요.");
  EXPECT_FALSE(started);
}

// Mixes an absent, an upper-case and an empty cut mode, so one dispatch covers all three cut
// sequences. The port name "com3" must come back in the answer exactly as it was written in the
// settings.
TEST_F(Dispatch, EveryPrinterGetsTheDocumentAndItsOwnCut) {
  testkit::FakePrinter com1, com3, com5;
  folder_.link("COM1", com1.pty());
  folder_.link("com3", com3.pty());
  folder_.link("COM5", com5.pty());
  const std::string document = "\x1b@주문 12\r\n";
  const auto result = dispatch({printer("COM1", 57600), printer("com3", 9600, "LEGACY"), printer("COM5", 19200, "")},
                               document);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result.value(), "출력 완료 (COM1, com3, COM5)");
  // The document is 13 bytes, so with both cuts COM1 has to receive 18. Waiting for the count
  // first matters because the bytes pass through a pseudo-terminal and may arrive a little later.
  ASSERT_TRUE(com1.wait_for(document.size() + 5));
  EXPECT_EQ(com1.received(), document + "\x1d\x56\x01\x1b\x69");
  ASSERT_TRUE(com3.wait_for(document.size() + 2));
  EXPECT_EQ(com3.received(), document + "\x1b\x69");
  ASSERT_TRUE(com5.wait_for(document.size() + 3));
  EXPECT_EQ(com5.received(), document + "\x1d\x56\x01");
  EXPECT_EQ(lines_with(log_, "com3"), std::vector<std::string>{"[프린터] com3 출력 성공 (global 1, attempt 1, drain 1200ms)"});
  // The document is so short that all three printers fall back to the 1200 ms minimum: 15 bytes at
  // 9600 baud need only 40 ms. Equal values also keep the check independent of which printer
  // sleeps first.
  EXPECT_EQ(clock_.sleeps(), (std::vector<std::chrono::milliseconds>{1200ms, 1200ms, 1200ms}));
}

TEST_F(Dispatch, APrinterThatNeverOpensIsRetriedThriceThenCooledDown) {
  testkit::FakePrinter com1;
  folder_.link("COM1", com1.pty());
  // With auto this is an initializer_list that lives until the end of the test; each dispatch
  // copies it into a vector of its own, so it can be used twice.
  const auto targets = {printer("COM1", 57600), printer("COM3", 9600)};
  const auto result = dispatch(targets, "doc");
  const std::string open_error = "COM3: 프린터 연결 실패 (COM3): " + kMissing;
  EXPECT_EQ(result.error(), "부분 실패 일부 성공: COM1, 실패: COM3 (" + open_error + ")");
  EXPECT_EQ(lines_with(log_, "글로벌 재시도"),
            (std::vector<std::string>{"[프린터] 글로벌 재시도 2/3: 남은 대상 1대 (COM3)",
                                      "[프린터] 글로벌 재시도 3/3: 남은 대상 1대 (COM3)"}));
  // Three rounds with two open attempts each make six failures, and index 5 is the second attempt
  // of the third round.
  EXPECT_EQ(lines_with(log_, "COM3 연결 실패").size(), 6u);
  EXPECT_EQ(lines_with(log_, "COM3 연결 실패")[5],
            "[프린터] COM3 연결 실패 (global 3, attempt 2): 프린터 연결 실패 (COM3): " + kMissing);
  // The full five seconds are left, so the cool-down starts after the last round and not at the
  // first failure.
  EXPECT_EQ(cooldowns_.remaining("COM3@9600"), 5000ms);
  EXPECT_EQ(cooldowns_.remaining("COM1@57600"), std::nullopt);

  // The next document within the five seconds skips it without opening it.
  clock_.advance(800ms);
  const auto second = dispatch(targets, "doc");
  // 5000 - 800 = 4200 ms are left when the target is skipped, and the message rounds this up to 5
  // seconds.
  EXPECT_EQ(second.error(), "부분 실패 일부 성공: COM1, 실패: COM3 (COM3@9600: 최근 출력 실패로 5초 동안 일시 제외)");
  EXPECT_TRUE(lines_with(log_, "COM3 연결 실패").empty());

  clock_.advance(2800ms);  // with COM1's drain in between, 200 ms are left
  const auto only = dispatch({printer("COM3", 9600)}, "doc");
  // 5000 - 800 - 1200 - 2800 = 200 ms are left, shown as 1 second because of the rounding up. With
  // no other target the answer changes from partial failure to total failure.
  EXPECT_EQ(only.error(), "모든 프린터 출력 실패: COM3@9600: 최근 출력 실패로 1초 동안 일시 제외");
  EXPECT_EQ(log_, "[프린터] COM3@9600: 최근 출력 실패로 1초 동안 일시 제외\n");
}

TEST_F(Dispatch, APrinterThatOpensInALaterRoundSucceedsWithoutItsEarlierError) {
  testkit::FakePrinter com3;
  // The hook runs on the sleeping thread, so the port is in place before the pause returns and
  // round 2 begins. The reopen pause and the drain have other lengths and do not trigger it.
  clock_.on_sleep = [&](std::chrono::milliseconds slept) {
    if (slept == kRoundPause) folder_.link("COM3", com3.pty());
  };
  const auto result = dispatch({printer("COM3", 9600)}, "doc");
  EXPECT_EQ(result.value(), "출력 완료 (COM3)");
  EXPECT_EQ(lines_with(log_, "출력 성공"),
            std::vector<std::string>{"[프린터] COM3 출력 성공 (global 2, attempt 1, drain 1200ms)"});
  // 500 ms between the two attempts of round 1, 800 ms before round 2, then the 1200 ms drain
  // after the successful write.
  EXPECT_EQ(clock_.sleeps(), (std::vector<std::chrono::milliseconds>{500ms, 800ms, 1200ms}));
}

// Puts a write failure, an open failure and a success into one dispatch. Only the printer that
// could not be opened goes into the later rounds; sending again to COM1 could print part of the
// document twice.
TEST_F(Dispatch, AWriteFailureIsNotRetriedAndStandsOnceInTheAnswer) {
  testkit::FakePrinter hangs_up({.status_answer = std::nullopt, .hang_up_after = 1});
  testkit::FakePrinter com5;
  folder_.link("COM1", hangs_up.pty());
  folder_.link("COM5", com5.pty());
  const auto result = dispatch({printer("COM1", 115200), printer("COM3", 9600), printer("COM5", 9600)},
                               std::string(1 << 16, 'x'));
  // The names follow the order of the targets, but the details list COM3's open error before
  // COM1's write error.
  EXPECT_EQ(result.error(), "부분 실패 일부 성공: COM5, 실패: COM1, COM3 (COM3: 프린터 연결 실패 (COM3): " + kMissing +
                                "; COM1: write: " + kHungUp + ")");
  // The space after the name keeps out lines where COM1 is followed by other characters, such as
  // its label with the baud rate.
  EXPECT_EQ(lines_with(log_, "COM1 "),
            std::vector<std::string>{"[프린터] COM1 쓰기 실패 (global 1, attempt 1): " + kHungUp});
  // Cooled down at the end of round 1, before COM3's two retry rounds.
  EXPECT_EQ(cooldowns_.remaining("COM1@115200"), 5000ms - 2 * (kRoundPause + kReopenPause));
}

TEST_F(Dispatch, AWorkerWithoutResultTimesOutWithTheRoundsTimeOut) {
  testkit::FakePrinter com1;
  folder_.link("COM1", com1.pty());
  // 4000 bytes at 9600 baud: 10430 ms to drain, 18930 ms for the round.
  const auto result = dispatch({printer("COM1", 57600), printer("COM3", 9600)}, std::string(4000, 'x'),
                               [](PrintJob job, const PrintEnvironment& env) {
                                 // Target 1 is COM3. Its worker ends before it opens a port or
                                 // sends a result, so the missing link for COM3 plays no part
                                 // here.
                                 if (job.target == 1) throw std::runtime_error("worker broke");
                                 print_job_writer(std::move(job), env);
                               });
  // 4005 bytes at 9600 baud give COM3 the longer time-out of the two; COM1's faster line alone
  // would give 12000 ms. The message uses the label with the baud rate, unlike open and write
  // errors, which name the port.
  const std::string timeout = "COM3@9600: 출력 작업 제한시간 초과(18930ms)";
  EXPECT_EQ(result.error(), "부분 실패 일부 성공: COM1, 실패: COM3 (" + timeout + ")");
  EXPECT_EQ(lines_with(log_, "COM3"), (std::vector<std::string>{"[프린터] COM3@9600 출력 워커 패닉", "[프린터] " + timeout}));
  EXPECT_EQ(cooldowns_.remaining("COM3@9600"), 5000ms);
}

TEST_F(Dispatch, AResultAfterTheDeadlineCountsByItsOutcome) {
  const auto result = dispatch({printer("COM1", 57600)}, "doc", [this](PrintJob job, const PrintEnvironment&) {
    clock_.advance(60s);  // far past the round's deadline
    // This sleep is real: the fake clock's wait looks again about every millisecond, so the
    // waiting side has time to notice the passed deadline before the result is sent.
    std::this_thread::sleep_for(50ms);
    job.sender.send({job.target, job.label, job.printer.port, std::nullopt});
  });
  EXPECT_EQ(result.value(), "출력 완료 (COM1)");
}

// The two ports differ only in case and get opposite outcomes, so the answer is right only if each
// result is matched by job.target. The writer opens nothing, hence no linked ports.
TEST_F(Dispatch, TargetsWithTheSameLabelKeepTheirOwnResults) {
  const auto result = dispatch({printer("COM1", 9600), printer("com1", 9600)}, "doc",
                               [](PrintJob job, const PrintEnvironment&) {
                                 std::optional<std::string> error;
                                 if (job.target == 0) error = "write: paper out";
                                 job.sender.send({job.target, job.label, job.printer.port, error});
                               });
  EXPECT_EQ(result.error(), "부분 실패 일부 성공: com1, 실패: COM1 (COM1: write: paper out)");
}

// However long a printer's drain time (a saved minimum of 27 s, or a large
// document on a slow line), its wait ends at the job's own time-out.
TEST_F(Dispatch, TheDrainWaitEndsAtTheJobsTimeOut) {
  testkit::FakePrinter com1, com3;
  folder_.link("COM1", com1.pty());
  folder_.link("COM3", com3.pty());
  PrinterEntry slow_minimum = printer("COM1", 115200);
  // 27000 ms plus the margin is over the 25000 ms cap of the job time-out, so the wait must be cut
  // to 25000 ms.
  slow_minimum.min_drain_ms = 27000;
  EXPECT_EQ(dispatch({slow_minimum}, "doc").value(), "출력 완료 (COM1)");
  // 20000 bytes at 9600 baud: 52097 ms to drain.
  EXPECT_EQ(dispatch({printer("COM3", 9600)}, std::string(20000, 'x')).value(), "출력 완료 (COM3)");
  // Both dispatches are in this list, but log_ below holds the second one alone.
  EXPECT_EQ(clock_.sleeps(), (std::vector<std::chrono::milliseconds>{25000ms, 25000ms}));
  EXPECT_EQ(lines_with(log_, "COM3"), std::vector<std::string>{"[프린터] COM3 출력 성공 (global 1, attempt 1, drain 25000ms)"});
}

TEST_F(Dispatch, ARealPrinterDrainsInRealTime) {
  testkit::FakePrinter com1;
  folder_.link("COM1", com1.pty());
  PrintEnvironment env{SerialDeviceDir{folder_.path()}};  // real clock, real sleeps
  // A local table starts empty, and it keeps the fixture's table out of this test, since that one
  // runs on the fake clock.
  CooldownTable cooldowns;
  env.cooldowns = &cooldowns;
  const auto started = std::chrono::steady_clock::now();
  const auto result = dispatch_print_job(env, {printer("COM1", 115200)}, "\x1b@TEST\r\n");
  EXPECT_EQ(result.value(), "출력 완료 (COM1)");
  // 13 bytes at 115200 baud take about 3 ms with the factor, so the 1200 ms minimum decides, and
  // here it must pass in real time.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1200ms);
  ASSERT_TRUE(com1.wait_for(13));
  EXPECT_EQ(com1.received(), std::string("\x1b@TEST\r\n\x1d\x56\x01\x1b\x69"));
}

}  // namespace
