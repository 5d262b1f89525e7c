// What the dispatcher costs per job beyond the bytes themselves: a job to a
// pseudo-terminal has no line to wait for and no drain (drain time 0), so
// the time of one dispatch is the dispatcher's own work: a thread per
// printer, the port open, the writes, the result channel and the join. The
// raw benchmark does the same open, write, flush and close without the
// dispatcher; "wire_ms" is what the same bytes take at 115200 baud.
#include <benchmark/benchmark.h>

#include <iostream>

#include "platform/serial.h"
#include "printers/dispatch.h"
#include "testkit/serial.h"

namespace {

using namespace hardware::printer;

constexpr std::uint32_t kBaud = 115200;

PrinterEntry no_drain_printer(std::string port) {
  PrinterEntry p;
  p.port = std::move(port);
  p.baud_rate = kBaud;
  p.drain_factor = 0.0f;
  p.min_drain_ms = 0;
  return p;
}

void set_wire_time(benchmark::State& state, std::size_t bytes) {
  state.counters["wire_ms"] = static_cast<double>(bytes + 5) * 10.0 * 1000.0 / kBaud;
}

void BM_RawPortJob(benchmark::State& state) {
  testkit::SerialFolder folder;
  testkit::FakePrinter printer;
  folder.link("COM1", printer.pty());
  const std::string document(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    auto port = platform::SerialPort::open(folder.path(), "COM1", {kBaud, platform::FlowControl::software, kPortTimeout});
    if (!port || !port->write_all(document) || !port->write_all(cut_bytes(std::nullopt)) || !port->flush()) {
      state.SkipWithError("raw job failed");
      break;
    }
  }
  set_wire_time(state, document.size());
}

void BM_DispatchJob(benchmark::State& state) {
  testkit::SerialFolder folder;
  const auto targets_count = static_cast<std::size_t>(state.range(1));
  std::vector<std::unique_ptr<testkit::FakePrinter>> printers;
  std::vector<PrinterEntry> targets;
  for (std::size_t i = 0; i < targets_count; ++i) {
    printers.push_back(std::make_unique<testkit::FakePrinter>());
    const std::string name = "COM" + std::to_string(i + 1);
    folder.link(name, printers.back()->pty());
    targets.push_back(no_drain_printer(name));
  }
  CooldownTable cooldowns;
  PrintEnvironment environment{SerialDeviceDir{folder.path()}};
  environment.cooldowns = &cooldowns;
  const std::string document(static_cast<std::size_t>(state.range(0)), 'x');
  std::cerr.setstate(std::ios::failbit);  // the per-job log lines
  for (auto _ : state) {
    if (!dispatch_print_job(environment, targets, document)) {
      state.SkipWithError("dispatch failed");
      break;
    }
  }
  std::cerr.clear();
  set_wire_time(state, document.size());
}

BENCHMARK(BM_RawPortJob)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DispatchJob)
    ->Args({1024, 1})
    ->Args({4096, 1})
    ->Args({4096, 3})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
