// Crash safety for real: writer processes are killed (SIGKILL) at random
// points while they append and compact, and every record they acknowledged
// must still be the live record of its scope afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "journal_store.h"
#include "test_support.h"

// POSIX leaves the declaration of environ to the program; posix_spawn gets it so that the writer
// inherits the test's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace wal = hardware::terminal_wal;

const std::vector<std::string> kScopes = {"purchase", "refund", "cash-receipt",
                                          "hq-event:0f0f0f0f-0000-4000-8000-00000000abcd"};

std::string joined(const std::vector<std::string>& scopes) {
  std::string text;
  for (const auto& s : scopes) text += (text.empty() ? "" : ",") + s;
  return text;
}

// A running writer with its standard output on a pipe.
class Writer {
 public:
  Writer(const fs::path& journal, const std::vector<std::string>& scopes, long long first_seq,
         std::optional<long long> operations = std::nullopt) {
    int fds[2];
    // Both ends close on exec, so no writer inherits a pipe end of another. The dup2 action below
    // gives the child its standard output, and that copy stays open across exec.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> args = {MIRELUND_BIN_DIR "/terminal_wal_crash_writer", journal.string(), joined(scopes),
                                     std::to_string(first_seq)};
    if (operations) args.push_back(std::to_string(*operations));
    std::vector<char*> argv;
    // The pointers refer to the strings in args, so args must be complete before this loop and
    // live until posix_spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent has closed its own write end by now. If it kept it open, read would never report
    // the end of the output, even after the writer died.
    out_ = fds[0];
  }

  // Waits until the writer has printed `count` lines (or has ended), so that
  // how far it gets does not depend on how fast the machine is.
  void wait_for_lines(std::size_t count) {
    // One read can bring several lines, so more than count may have arrived on return. The lines
    // stay in output_, and finish() returns them with the rest.
    while (static_cast<std::size_t>(std::count(output_.begin(), output_.end(), '\n')) < count && read_some()) {
    }
  }

  // Everything the writer printed until it ended (killed or not).
  std::string finish(bool kill) {
    if (kill) ::kill(pid_, SIGKILL);
    // The pipe is drained before waitpid: a writer blocked on a full pipe would otherwise never
    // exit. What it wrote before a kill is still in the pipe and is read here.
    while (read_some()) {
    }
    ::close(out_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // A writer ended by a signal has no exit code and is reported as -1.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output_;
  }
  int exit_code() const { return exit_code_; }

 private:
  bool read_some() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // Zero is the end of the output and a negative value an error; both stop the reading loops.
      // An interrupted read has already been retried above.
      if (n <= 0) return false;
      output_.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
  int exit_code_ = -1;
};

class CrashSafety : public terminal_wal_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    fs::create_directories(data_dir());
    journal_ = data_dir() / "terminal_operations_v1.jsonl";
  }
  fs::path journal_;
};

TEST_F(CrashSafety, EveryAcknowledgedRecordSurvivesAKillAtARandomPoint) {
  constexpr int kRuns = 40;
  // The seed differs from run to run and is put in the trace, so that a failure shows which one
  // set the kill points.
  const unsigned seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  std::map<std::string, std::string> acknowledged;  // scope -> value; "null" when empty
  for (const auto& scope : kScopes) acknowledged[scope] = "null";
  terminal_wal_test::CutRuns counts;

  for (int run = 0; run < kRuns; ++run) {
    // Each run numbers its records from its own million (1000000, 2000000, ...), so a value left
    // by an earlier run cannot be taken for a new one. The writer also seeds its random choices
    // with this number.
    Writer writer(journal_, kScopes, 1000000LL * (run + 1));
    // Waits for 1 to 12 lines and then for up to 4 ms more, so that the kill lands after some work
    // but at no fixed step of an operation.
    writer.wait_for_lines(1 + random() % 12);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    const std::string output = writer.finish(/*kill=*/true);
    // The journal, the acknowledged values and the counts carry over from run to run, so each
    // writer starts on whatever the last kill left behind.
    ASSERT_TRUE(terminal_wal_test::check_cut_run(journal_, kScopes, output, acknowledged, counts)) << "run " << run;
  }
  // A last compaction over the remains of all the kills must keep the same live values.
  ASSERT_TRUE(wal::compact_journal(wal::Journal{journal_}));
  for (const auto& scope : kScopes) EXPECT_EQ(terminal_wal_test::live_value(journal_, scope), acknowledged[scope]);

  // The runs must really have worked and been cut short mid-operation.
  EXPECT_GT(counts.acks, kRuns);
  EXPECT_GT(counts.compactions, 0);
  // More than 10 of the 40 kills must fall inside an operation; otherwise the test would mostly
  // prove that an idle writer can be killed.
  EXPECT_GT(counts.cut_mid_operation, kRuns / 4);
  std::cout << "[crash] " << counts.acks << " acknowledged operations, " << counts.compactions << " compactions, "
            << counts.cut_mid_operation << " of " << kRuns << " kills mid-operation\n";
}

TEST_F(CrashSafety, TwoProcessesAppendingAndCompactingLoseNothing) {
  constexpr long long kOperations = 60;
  // The two writers share no scope, so the last value that one acknowledges for a scope is final,
  // however the two interleave. Compaction by either one still rewrites the records of both.
  const std::vector<std::string> first = {"purchase", "refund"};
  const std::vector<std::string> second = {"cash-receipt", "gift-redemption"};
  Writer a(journal_, first, 1000000, kOperations);
  // Both writers are started before either is waited for, so that they can work on the journal at
  // the same time.
  Writer b(journal_, second, 2000000, kOperations);

  std::map<std::string, std::string> last;
  for (auto* writer : {&a, &b}) {
    std::istringstream lines(writer->finish(/*kill=*/false));
    EXPECT_EQ(writer->exit_code(), 0);
    // Each line has three words, "begin" or "ack", a scope and a value. Later acknowledgements
    // overwrite earlier ones, and compactions are skipped because they carry no value.
    for (std::string word, scope, value; lines >> word >> scope >> value;) {
      if (word == "ack" && scope != "compact") last[scope] = value;
    }
  }
  // Each of the four scopes must have been acknowledged at least once, or the loop below would
  // pass without checking it.
  ASSERT_EQ(last.size(), 4u);
  for (const auto& [scope, value] : last) EXPECT_EQ(terminal_wal_test::live_value(journal_, scope), value) << scope;
}

}  // namespace
