// Crash safety on Windows: the writer is ended by its run's time limit
// (TerminateJobObject, as abrupt as a power cut for the process) at a random
// point of its work, and every record it acknowledged must still be the live
// record of its scope when the journal is read back.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>

#include "journal_store.h"
#include "platform/process.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
namespace wal = hardware::terminal_wal;

const std::vector<std::string> kScopes = {"purchase", "refund", "cash-receipt"};

class WindowsCrashSafety : public terminal_wal_test::TempHome {};

TEST_F(WindowsCrashSafety, EveryAcknowledgedRecordSurvivesTheEndOfItsProcess) {
  constexpr int kRuns = 8;
  fs::create_directories(data_dir());
  const fs::path journal = data_dir() / "terminal_operations_v1.jsonl";
  const unsigned seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  std::map<std::string, std::string> acknowledged;
  for (const auto& scope : kScopes) acknowledged[scope] = "null";
  terminal_wal_test::CutRuns counts;
  for (int run = 0; run < kRuns; ++run) {
    const auto limit = std::chrono::milliseconds(300 + random() % 1200);
    auto out = platform::run_and_capture({MIRELUND_BIN_DIR "/terminal_wal_crash_writer",
                                          {journal.string(), "purchase,refund,cash-receipt",
                                           std::to_string(1000000LL * (run + 1))},
                                          {}},
                                         limit);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->exit_code, -1) << "the writer ran until it was ended";
    ASSERT_TRUE(terminal_wal_test::check_cut_run(journal, kScopes, out->standard_output, acknowledged, counts))
        << "run " << run;
  }
  ASSERT_TRUE(wal::compact_journal(wal::Journal{journal}));
  for (const auto& scope : kScopes) EXPECT_EQ(terminal_wal_test::live_value(journal, scope), acknowledged[scope]);
  EXPECT_GT(counts.acks, kRuns);
  EXPECT_GT(counts.cut_mid_operation, 0);
  std::cout << "[crash] " << counts.acks << " acknowledged operations, " << counts.compactions << " compactions, "
            << counts.cut_mid_operation << " of " << kRuns << " ends mid-operation\n";
}

}  // namespace
