// Journal speed: the durable append beside a bare write and fsync of the
// same size (the append is bound by the flush to disk), and a lookup in a
// journal of 10,000 lines. Not run by the tests:
//   build/bin/terminal_wal_benchmark
// The journal lives in the temporary folder ($TMPDIR or /tmp): use a real
// disk, not tmpfs, or the fsync costs nothing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "journal_store.h"
#include "platform/files.h"
#include "platform/process.h"
#include "wal_line.h"

namespace {

namespace fs = std::filesystem;
namespace wal = hardware::terminal_wal;
using nlohmann::json;

fs::path g_dir;

// A record the size of a typical purchase record.
json purchase_record(int n) {
  return {{"operationId", "0f0f0f0f-0000-4000-8000-" + std::to_string(100000000000 + n)},
          {"amount", 15000},
          {"paymentMethod", "credit"},
          {"phase", "terminal_dispatch"},
          {"orderId", "order-" + std::to_string(n)},
          {"items", json::array({{{"name", "아메리카노"}, {"qty", 2}, {"price", 4500}},
                                 {{"name", "카페라테"}, {"qty", 1}, {"price", 6000}}})}};
}

void BM_AppendWalRecord(benchmark::State& state) {
  const wal::Journal journal{g_dir / "append.jsonl"};
  fs::remove(journal.path);
  int n = 0;
  for (auto _ : state) {
    if (!wal::append_wal_record(journal, "purchase", purchase_record(n++))) state.SkipWithError("append failed");
  }
  state.SetLabel(std::to_string(fs::file_size(journal.path) / n) + " bytes a line");
}
BENCHMARK(BM_AppendWalRecord)->Unit(benchmark::kMicrosecond);

// The floor under the append: open, write a line of the same size, fsync, close.
void BM_BareWriteAndFsync(benchmark::State& state) {
  const fs::path path = g_dir / "bare.jsonl";
  fs::remove(path);
  const std::string line =
      wal::build_wal_line("purchase", purchase_record(0), platform::Clock::system().now()).value() + "\n";
  for (auto _ : state) {
    auto file = platform::OutputFile::open_append(path);
    if (!file || !file->write(line) || !file->sync()) state.SkipWithError("write failed");
  }
  state.SetLabel(std::to_string(line.size()) + " bytes a line");
}
BENCHMARK(BM_BareWriteAndFsync)->Unit(benchmark::kMicrosecond);

// 10,000 lines over the twelve scopes; "refund" stands only in the first line,
// so its lookup goes through every line; "purchase" stands in the last.
const fs::path& journal_of_10000_lines() {
  static const fs::path path = [] {
    const fs::path p = g_dir / "ten-thousand.jsonl";
    fs::remove(p);
    const wal::Journal journal{p};
    const char* scopes[] = {"purchase-archive", "split-purchase", "split-purchase-archive", "store-prepaid-purchase",
                            "prepaid-charge", "cash-receipt", "gift-redemption", "gift-redemption-archive",
                            "offline-order-queue", "offline-order-archive", "purchase"};
    std::string contents = wal::build_wal_line("refund", purchase_record(0), platform::Clock::system().now()).value() + "\n";
    for (int n = 1; n < 10000; ++n) {
      const char* scope = n == 9999 ? "purchase" : scopes[n % 11];
      contents += wal::build_wal_line(scope, purchase_record(n), platform::Clock::system().now()).value() + "\n";
    }
    if (!platform::write_file_atomically(p, contents)) std::abort();
    return p;
  }();
  return path;
}

void BM_LoadFrom10000Lines(benchmark::State& state, const char* scope) {
  const fs::path& path = journal_of_10000_lines();
  for (auto _ : state) {
    auto record = wal::read_journal_records(path, scope);
    if (!record || !*record) state.SkipWithError("lookup failed");
    benchmark::DoNotOptimize(record);
  }
  state.SetLabel(std::to_string(fs::file_size(path) / 1024) + " KiB journal");
}
BENCHMARK_CAPTURE(BM_LoadFrom10000Lines, live_line_last, "purchase")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFrom10000Lines, live_line_first, "refund")->Unit(benchmark::kMillisecond);

// A load through damaged lines, after the first load has quarantined them:
// 2,000 damaged lines that name no scope (each one met on every load, as the
// scope looked up stands in the first line), or one damaged line of 64 MiB.
void BM_LoadPastDamagedLines(benchmark::State& state, int lines, std::size_t line_bytes) {
  const wal::Journal journal{g_dir / ("damaged-" + std::to_string(lines) + ".jsonl")};
  fs::remove(journal.path);
  fs::remove(g_dir / wal::kQuarantineFileName);
  std::string contents =
      wal::build_wal_line("refund", purchase_record(0), platform::Clock::system().now()).value() + "\n";
  for (int n = 0; n < lines; ++n) {
    std::string line = wal::build_wal_line("purchase", purchase_record(n), platform::Clock::system().now()).value();
    line.replace(line.find("\"purchase\""), 10, "\"purch#se\"");
    line.pop_back();  // no longer JSON
    if (line.size() < line_bytes) line += std::string(line_bytes - line.size(), 'x');
    contents += line + "\n";
  }
  if (!platform::write_file_atomically(journal.path, contents)) std::abort();
  if (!wal::load_scope_record(journal, "refund")) state.SkipWithError("first load failed");
  for (auto _ : state) {
    auto record = wal::load_scope_record(journal, "refund");
    if (!record || !*record) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(record);
  }
  state.SetLabel(std::to_string(fs::file_size(journal.path) >> 20) + " MiB journal, " +
                 std::to_string(fs::file_size(g_dir / wal::kQuarantineFileName) >> 20) + " MiB quarantine file");
}
BENCHMARK_CAPTURE(BM_LoadPastDamagedLines, two_thousand_lines, 2000, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadPastDamagedLines, one_line_of_64_MiB, 1, std::size_t{64} << 20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  g_dir = fs::temp_directory_path() / ("terminal-wal-benchmark-" + std::to_string(platform::current_process_id()));
  fs::create_directories(g_dir);
  // A key of its own, so that the benchmark never touches the user's.
  setenv("XDG_CONFIG_HOME", (g_dir / "config").string().c_str(), 1);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(g_dir);
  return 0;
}
