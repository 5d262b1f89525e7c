#pragma once
// The one way a document reaches the printers: dispatch_print_job sends it
// to every target at once, one worker thread per printer, follows it with
// each printer's cut, waits for the results within a deadline derived from
// the document's time on the line, retries printers whose port would not
// open in up to three rounds 800 ms apart, and cools failed printers down.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/printer/records/printer_config.h"
#include "platform/result.h"
#include "printers/cooldown.h"
#include "printers/job_timing.h"
#include "printers/ports.h"
#include "printers/print_clock.h"

namespace hardware::printer {

inline constexpr std::uint32_t kGlobalRounds = 3;
inline constexpr std::chrono::milliseconds kRoundPause{800};
inline constexpr std::chrono::milliseconds kReopenPause{500};

// What one worker reports at its end. `target` is the printer's position
// among the round's targets: results are matched to targets by it, so two
// targets with the same label never take each other's result.
struct PrintOutcome {
  std::size_t target = 0;
  std::string label;
  std::string port;                  // as configured
  std::optional<std::string> error;  // none: printed
};

namespace detail {
struct OutcomeQueue;
}

// The sending end of a round's result channel; the channel closes when the
// last sender is gone.
class OutcomeSender {
 public:
  explicit OutcomeSender(std::shared_ptr<detail::OutcomeQueue> queue);
  OutcomeSender(const OutcomeSender& other);
  OutcomeSender(OutcomeSender&& other) noexcept;
  OutcomeSender& operator=(const OutcomeSender&) = delete;
  OutcomeSender& operator=(OutcomeSender&&) = delete;
  ~OutcomeSender();
  void send(PrintOutcome outcome) const;

 private:
  std::shared_ptr<detail::OutcomeQueue> queue_;
};

// The work of one worker in one round.
struct PrintJob {
  PrinterEntry printer;
  OutcomeSender sender;
  std::string_view cut;
  std::uint64_t drain_ms = 0;
  // The job's own time-out: the drain wait ends by then, whatever the drain
  // time, so that no printer setting holds the calling command longer.
  std::uint64_t timeout_ms = kMaxJobTimeoutMs;
  std::string label;
  std::shared_ptr<const std::string> document;  // shared by every worker, never copied
  std::uint32_t global_round = 1;
  std::size_t target = 0;
};

struct PrintEnvironment;
using PrintJobWriter = std::function<void(PrintJob, const PrintEnvironment&)>;

// Opens the printer's port (twice at most, 500 ms apart), writes the
// document and the cut, flushes, waits the drain time (ending at the job's
// time-out at the latest), and reports once.
// A failed write is reported as "write: " and the reason, never retried.
void print_job_writer(PrintJob job, const PrintEnvironment& environment);

// Where and how a dispatch runs; the defaults are the real ones.
struct PrintEnvironment {
  SerialDeviceDir serial_dir;
  const PrintClock* clock = &steady_print_clock();
  CooldownTable* cooldowns = &printer_cooldowns();
  PrintJobWriter writer = print_job_writer;
};

// Success "출력 완료 (COM1, COM3)"; failure "모든 프린터 출력 실패: ...",
// "부분 실패 일부 성공: ..., 실패: ... (...)", or
// "설정된 프린터가 없습니다. 프린터 설정을 확인하세요." without targets.
platform::Result<std::string> dispatch_print_job(const PrintEnvironment& environment,
                                                 std::vector<PrinterEntry> targets, std::string document);

// The drain time of `printer` for a document of `document_len` bytes.
std::uint64_t printer_drain_time_ms(const PrinterEntry& printer, std::size_t document_len);

}  // namespace hardware::printer
