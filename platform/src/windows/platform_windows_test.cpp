// The Windows forms of the platform layer, run under Wine here: the calls
// whose behaviour differs from Linux's (handles, DPAPI, CreateProcessW,
// ToolHelp32, the device namespace).

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_list.h"
#include "platform/protect.h"
#include "platform/serial.h"
#include "platform/system_facts.h"
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives each test an empty folder of its own. The process id in the name keeps two runs at the
// same time apart, and SetUp clears what an earlier process with the same id may have left.
class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("files-test-" + std::to_string(platform::current_process_id()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(WindowsFiles, AtomicWritesAppendsAndReadsOnWidePaths) {
  // The Hangul folder name is given as wide text: a call that went through a narrow code page
  // without these letters would not find the folder.
  const auto path = dir_ / L"설정" / "printer_config.json";
  ASSERT_TRUE(platform::create_directories(path.parent_path()));
  ASSERT_TRUE(platform::write_file_atomically(path, "old contents that are longer"));
  // The second text is shorter on purpose: written over the first without cutting it, the file
  // would read "new contents that are longer".
  ASSERT_TRUE(platform::write_file_atomically(path, "new"));
  EXPECT_EQ(platform::read_file(path).value(), "new");
  // The only entry left is the file itself, so the atomic writes leave no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);

  const auto log = dir_ / "log.jsonl";
  ASSERT_TRUE(platform::append_to_file(log, "{\"a\":1}\n", true));
  ASSERT_TRUE(platform::append_to_file(log, "{\"a\":2}\n", false));
  EXPECT_EQ(platform::read_file(log).value(), "{\"a\":1}\n{\"a\":2}\n");
  auto appending = platform::OutputFile::open_append(log);
  ASSERT_TRUE(appending);
  EXPECT_FALSE(appending->created());
  // Reading works on this handle because open_append asks for FILE_READ_DATA besides the right to
  // append.
  EXPECT_EQ(appending->last_byte().value(), '\n');

  // The system's own message (Wine words it differently from Windows).
  EXPECT_EQ(platform::read_file(dir_ / "none").error(), platform::os_error_text(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(platform::os_error_text(ERROR_FILE_NOT_FOUND).ends_with(". (os error 2)"));
  // A missing parent folder counts as a missing file, not as an error, although Windows has a
  // separate code for it.
  EXPECT_EQ(platform::read_file_if_exists(dir_ / "none" / "deeper").value(), std::nullopt);
  EXPECT_FALSE(platform::OutputFile::create_new(log));
}

// A journal is compacted by replacing it while a reader or an appender may
// still hold it open for a moment: the replacement waits for them (or, where
// the system can, goes through at once), and gives up on a file held for
// good, leaving it as it was.
TEST_F(WindowsFiles, AFileHeldOpenForAMomentIsStillReplaced) {
  const auto journal = dir_ / "journal.jsonl";
  const auto compacted = dir_ / "compacted.tmp";
  ASSERT_TRUE(platform::append_to_file(journal, "old\n", true));
  {
    auto appender = platform::OutputFile::open_append(journal);
    auto reader = platform::InputFile::open_if_exists(journal);
    ASSERT_TRUE(appender && reader && *reader);
    // The thread holds both handles for 300 ms, well within the 2 seconds for which replace_file
    // tries again. Moving each into a local closes it at the end of that local's block.
    auto released = std::async(std::launch::async, [&] {
      std::this_thread::sleep_for(300ms);
      { auto closing = std::move(*appender); }
      { auto closing = std::move(**reader); }
    });
    ASSERT_TRUE(platform::write_file_atomically(compacted, "new\n"));
    auto replaced = platform::replace_file(compacted, journal);
    ASSERT_TRUE(replaced) << replaced.error();
    // The thread uses both handles by reference, so it must be done before they go out of scope.
    // If an assertion returns earlier, the future's destructor waits instead, as it is declared
    // after them and destroyed first.
    released.get();
  }
  EXPECT_EQ(platform::read_file(journal).value(), "new\n");
  EXPECT_FALSE(fs::exists(compacted));
  // The name has to lead to the new file now: an append that still reached the old one would be
  // missing from the next read.
  ASSERT_TRUE(platform::append_to_file(journal, "next\n", true));
  EXPECT_EQ(platform::read_file(journal).value(), "new\nnext\n");
}

TEST_F(WindowsFiles, AFileHeldOpenForGoodIsLeftAsItWasOrReplacedAtOnce) {
  const auto journal = dir_ / "journal.jsonl";
  const auto compacted = dir_ / "compacted.tmp";
  ASSERT_TRUE(platform::append_to_file(journal, "old\n", true));
  auto appender = platform::OutputFile::open_append(journal);
  ASSERT_TRUE(appender);
  ASSERT_TRUE(platform::write_file_atomically(compacted, "new\n"));
  const auto started = std::chrono::steady_clock::now();
  // Both outcomes are right, depending on the system: the rename with POSIX semantics succeeds
  // under an open handle, and where it is lacking the replacement gives up. A failure must leave
  // both files whole, so that the caller loses neither.
  if (platform::replace_file(compacted, journal)) {
    EXPECT_EQ(platform::read_file(journal).value(), "new\n");  // the rename with POSIX semantics
  } else {
    EXPECT_EQ(platform::read_file(journal).value(), "old\n");
    EXPECT_EQ(platform::read_file(compacted).value(), "new\n");
  }
  // replace_file stops trying after about 2 seconds; the wider limit leaves room for a slow
  // machine and still catches an endless wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(WindowsFiles, TwoHandlesOfOneLockFileExcludeEachOther) {
  auto first = platform::FileLock::acquire(dir_ / "journal.lock");
  ASSERT_TRUE(first);
  // Only opens the file; the claim is made by the lock call below, so the two steps can be watched
  // apart.
  auto second = platform::FileLock::open(dir_ / "journal.lock");
  ASSERT_TRUE(second);
  // The lock call blocks until the other handle lets go, so it needs a thread of its own.
  auto locked = std::async(std::launch::async, [&] { return second->lock().ok(); });
  // A time-out is the wanted result: the second handle is still waiting.
  EXPECT_EQ(locked.wait_for(200ms), std::future_status::timeout);
  { auto released = std::move(*first); }
  // The first lock was moved into a local that ended at once, which closed its handle, and Windows
  // drops the locks of a closed handle.
  ASSERT_EQ(locked.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(locked.get());
}

TEST(WindowsProtect, DpapiRoundTripsOnlyWithTheSameEntropy) {
  auto blob = platform::protect_for_current_user("{\"amount\":15000}", "local.mirelund.posapp:purpose:v1");
  ASSERT_TRUE(blob) << blob.error();
  auto plain = platform::unprotect_for_current_user(*blob, "local.mirelund.posapp:purpose:v1");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->text(), "{\"amount\":15000}");
  const std::string refused = "the protected data does not open with this user's key for this purpose";
  // A wrong purpose, a damaged blob and an empty one give the same text, so a caller cannot tell
  // them apart by the error.
  EXPECT_EQ(platform::unprotect_for_current_user(*blob, "local.mirelund.posapp:other:v1").error(), refused);
  auto damaged = *blob;
  // One flipped bit in the last byte is enough, as DPAPI checks the integrity of the whole blob.
  damaged.back() ^= 1;
  EXPECT_EQ(platform::unprotect_for_current_user(damaged, "local.mirelund.posapp:purpose:v1").error(), refused);
  EXPECT_EQ(platform::unprotect_for_current_user({}, "e").error(), refused);
}

fs::path recorder() { return fs::path(MIRELUND_BIN_DIR) / "speech_recorder.exe"; }

// Arguments reach the child as they are, whatever quotes, blanks and
// backslashes they hold: the command line is quoted for the C run-time's
// splitter, and no shell ever reads it.
TEST(WindowsProcess, ArgumentsAndEnvironmentReachTheChildUnchanged) {
  const fs::path out = fs::temp_directory_path() / ("recorder-" + std::to_string(platform::current_process_id()));
  fs::remove(out);
  // Each argument is a trap for the quoting: an empty one vanishes unless quoted, and backslashes
  // count as escapes only before a quote. Within quotes, the two backslashes and the quote in the
  // sixth have to be written as five backslashes and a quote.
  const std::vector<std::string> args = {"plain", "two words", "", "quote \" inside", "trailing\\", "a\\\\\"b",
                                         "& del C:\\x | %PATH%"};
  auto run = platform::run_and_capture({recorder().string(), args,
                                        {{"RECORDER_OUT", out.string()}, {"MIRELUND_TTS_LANG", "ko"}}},
                                       10s);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 0);
  auto line = platform::read_file(out);
  ASSERT_TRUE(line) << line.error();
  const auto recorded = nlohmann::json::parse(*line);
  // Comparing the whole array also catches an argument that was split in two or lost.
  EXPECT_EQ(recorded["args"], nlohmann::json(args));
  EXPECT_EQ(recorded["env"]["MIRELUND_TTS_LANG"], "ko");
  fs::remove(out);
}

// A copy of this test program that only sleeps: a process to end.
TEST(WindowsHelper, SleepsWhenAsked) {
  // Without the variable the test ends at once, so an ordinary run of all tests is not held up for
  // the 60 seconds.
  if (std::getenv("MIRELUND_TEST_SLEEP")) Sleep(60000);
}

// The filter makes the child run the sleeping test alone; otherwise it would run the whole suite
// and start children of its own.
platform::ProcessSpec sleeper(const fs::path& program) {
  return {program.string(), {"--gtest_filter=WindowsHelper.SleepsWhenAsked"}, {{"MIRELUND_TEST_SLEEP", "1"}}};
}

fs::path this_program() {
  wchar_t name[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, name, MAX_PATH * 4);
  return name;
}

TEST(WindowsProcess, MissingProgramsAndTimeLimits) {
  EXPECT_EQ(platform::spawn_detached({"C:\\nonexistent\\speaker.exe", {}, {}}).error(), "program not found");
  EXPECT_EQ(platform::spawn_detached({"no-such-program-mirelund", {}, {}}).error(), "program not found");
  const auto started = std::chrono::steady_clock::now();
  // The child sleeps far longer than the 500 ms it is given, so the limit must end the wait. This
  // is still a result and not an error, with -1 in place of an exit code.
  auto out = platform::run_and_capture(sleeper(this_program()), 500ms);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->exit_code, -1);
  // Well below the child's 60 seconds, so passing shows that its sleep was not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  EXPECT_TRUE(platform::os_error_text(ERROR_ACCESS_DENIED).ends_with(". (os error 5)"));
}

TEST(WindowsProcessList, FindsProcessesByImageNameInAnyCaseAndStopsThemAll) {
  // Looks for this test program itself, so the case depends on the file name platform_test.exe.
  EXPECT_TRUE(platform::is_program_running("PLATFORM_TEST.EXE").value());
  auto none = platform::stop_program("no-such-program-mirelund.exe").value();
  // Finding no process is a result with exit code 128 and a message, so value() can be read here.
  EXPECT_EQ(none.exit_code, 128);
  EXPECT_EQ(none.standard_error, "ERROR: no process named \"no-such-program-mirelund.exe\" is running.\n");

  // The copy has a name of its own, because stopping processes by the test program's name would
  // end this test too.
  const fs::path copy = fs::temp_directory_path() / "mirelund-stop-me.exe";
  fs::copy_file(this_program(), copy, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(platform::spawn_detached(sleeper(copy)));
  ASSERT_TRUE(platform::spawn_detached(sleeper(copy)));
  EXPECT_TRUE(platform::is_program_running("Mirelund-Stop-Me.exe").value());
  auto stopped = platform::stop_program("mirelund-stop-me.exe").value();
  EXPECT_EQ(stopped.exit_code, 0) << stopped.standard_error;
  // One line for each process ended, so two line ends for the two copies.
  EXPECT_EQ(std::count(stopped.standard_output.begin(), stopped.standard_output.end(), '\n'), 2);
  EXPECT_TRUE(stopped.standard_output.starts_with("SUCCESS: process \"mirelund-stop-me.exe\" with PID "));
  // An ended process may stay in the list for a moment, so it is polled up to 100 times at 50 ms,
  // about 5 seconds.
  for (int i = 0; i < 100 && platform::is_program_running("mirelund-stop-me.exe").value(); ++i) Sleep(50);
  EXPECT_FALSE(platform::is_program_running("mirelund-stop-me.exe").value());
  // Comes last, since Windows does not delete the file of a program that is still running.
  fs::remove(copy);
}

TEST(WindowsSystemFacts, ReportsWindowsFacts) {
  const auto facts = platform::read_system_facts();
  EXPECT_EQ(facts.platform, "windows");
  // The pointer size tells what the program was built for, not what the system is: a 32-bit build
  // on 64-bit Windows reports x86.
  EXPECT_EQ(facts.app_arch, sizeof(void*) == 8 ? "x64" : "x86");
  EXPECT_GT(facts.logical_cores, 0u);
  ASSERT_TRUE(facts.memory);
  EXPECT_GT(facts.memory->total_bytes, 0u);
  ASSERT_TRUE(facts.product_name);
  for (const auto& disk : facts.disks) EXPECT_EQ(disk.root.substr(1), ":\\");
}

TEST(WindowsSerial, PortNamesResolveInTheDeviceNamespace) {
  const fs::path devices = platform::default_serial_dir();
  EXPECT_EQ(devices.string(), "\\\\.\\");
  EXPECT_EQ(platform::resolve_serial_port(devices, "COM3").value().string(), "\\\\.\\COM3");
  // A full device path is taken as it stands and does not get the prefix a second time.
  EXPECT_EQ(platform::resolve_serial_port(devices, "\\\\.\\COM12").value().string(), "\\\\.\\COM12");
  // Separators and a drive prefix would lead out of the device namespace, so both kinds of slash
  // and the colon are refused.
  for (const char* refused : {"", "..\\x", "a\\b", "a/b", "C:x"}) {
    EXPECT_FALSE(platform::resolve_serial_port(devices, refused)) << refused;
  }
  EXPECT_FALSE(platform::SerialPort::open(devices, "COM199", {}));
  // A device that opens but is no serial port.
  EXPECT_EQ(platform::SerialPort::open(devices, "NUL", {}).error(), "not a serial device");
}

}  // namespace
