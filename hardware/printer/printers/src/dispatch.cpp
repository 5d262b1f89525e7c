/*
 * Sends one document to several printers in parallel and turns their results into one answer. The
 * dispatcher first sets aside printers in cool-down, then runs rounds: each starts one thread per
 * remaining printer, collects outcomes through a channel, joins the threads and sorts the printers
 * into printed, failed or to be tried again. Workers share the document and the channel's queue,
 * whose mutex guards both the outcomes and the count of senders. Only the dispatcher's thread
 * starts or clears cool-downs, after the joins.
 */
#include "printers/dispatch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "printers/printer_log.h"
#include "printers/targets.h"

namespace hardware::printer {

namespace detail {

// The receiver sleeps on `arrived`, so it must be notified both when an outcome is queued and when
// `senders` falls to zero.
struct OutcomeQueue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<PrintOutcome> outcomes;
  std::size_t senders = 0;
};

}  // namespace detail

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The receiving end, kept by the dispatcher for one round.
class OutcomeChannel {
 public:
  OutcomeChannel() : queue_(std::make_shared<detail::OutcomeQueue>()), own_(OutcomeSender(queue_)) {}

  // Copies the channel's own sender, so it must not be called after drop_own_sender.
  OutcomeSender sender() const { return *own_; }
  void drop_own_sender() { own_.reset(); }

  // Waits for one outcome until the deadline; none when it passes or every
  // sender is gone.
  std::optional<PrintOutcome> receive_until(PrintClock::time_point deadline, const PrintClock& clock) {
    std::unique_lock lock(queue_->mutex);
    // Rechecks after each wake-up, since the clock's wait may return early. An outcome already
    // queued is handed out even when the deadline has passed.
    while (queue_->outcomes.empty() && queue_->senders > 0 && clock.now() < deadline) {
      clock.wait_until(queue_->arrived, lock, deadline);
    }
    return pop(lock);
  }

  std::optional<PrintOutcome> try_receive() {
    std::unique_lock lock(queue_->mutex);
    return pop(lock);
  }

 private:
  // The unnamed parameter makes the caller show that it holds the queue's lock.
  std::optional<PrintOutcome> pop(std::unique_lock<std::mutex>&) {
    if (queue_->outcomes.empty()) return std::nullopt;
    PrintOutcome outcome = std::move(queue_->outcomes.front());
    queue_->outcomes.pop_front();
    return outcome;
  }

  std::shared_ptr<detail::OutcomeQueue> queue_;
  std::optional<OutcomeSender> own_;
};

}  // namespace

OutcomeSender::OutcomeSender(std::shared_ptr<detail::OutcomeQueue> queue) : queue_(std::move(queue)) {
  std::lock_guard lock(queue_->mutex);
  ++queue_->senders;
}

OutcomeSender::OutcomeSender(const OutcomeSender& other) : OutcomeSender(other.queue_) {}

// Takes over the other's place in the count, which therefore stays the same. The emptied sender
// has no queue, and its destructor does nothing.
OutcomeSender::OutcomeSender(OutcomeSender&& other) noexcept : queue_(std::move(other.queue_)) {}

OutcomeSender::~OutcomeSender() {
  if (!queue_) return;
  std::lock_guard lock(queue_->mutex);
  // Wakes a receiver that would otherwise wait until the deadline for workers that ended without a
  // result. The lock is released before queue_ gives up its reference, so the mutex still exists
  // at that point.
  if (--queue_->senders == 0) queue_->arrived.notify_all();
}

void OutcomeSender::send(PrintOutcome outcome) const {
  if (!queue_) return;
  std::lock_guard lock(queue_->mutex);
  queue_->outcomes.push_back(std::move(outcome));
  queue_->arrived.notify_all();
}

std::uint64_t printer_drain_time_ms(const PrinterEntry& printer, std::size_t document_len) {
  return drain_time_ms(document_len, cut_command_len(printer.cut_mode), printer.baud_rate, printer.drain_factor,
                       printer.min_drain_ms);
}

void print_job_writer(PrintJob job, const PrintEnvironment& environment) {
  const std::string port_name = job.printer.port;
  const std::string round = std::to_string(job.global_round);
  auto report = [&](std::optional<std::string> error) {
    job.sender.send({job.target, job.label, port_name, std::move(error)});
  };

  // Taken before the port is opened, so slow opening, the pause between attempts and the writing
  // all shorten the drain wait.
  const auto job_deadline = environment.clock->now() + std::chrono::milliseconds(job.timeout_ms);
  std::optional<platform::SerialPort> port;
  std::string error;
  unsigned attempt = 0;
  while (!port) {
    auto opened = open_job_port(environment.serial_dir, job.printer);
    ++attempt;
    if (opened) {
      port.emplace(std::move(opened.value()));
      break;
    }
    error = opened.error();
    printer_log(port_name + " 연결 실패 (global " + round + ", attempt " + std::to_string(attempt) + "): " + error);
    // Reported without the "write: " prefix, which is how the dispatcher knows that nothing was
    // sent and another round may try again.
    if (attempt == 2) return report(error);
    environment.clock->sleep_for(kReopenPause);
  }

  auto written = port->write_all(*job.document);
  if (written) written = port->write_all(job.cut);
  if (written) written = port->flush();
  if (!written) {
    printer_log(port_name + " 쓰기 실패 (global " + round + ", attempt " + std::to_string(attempt) + "): " + written.error());
    port.reset();
    return report("write: " + written.error());
  }
  // With a drain time of 24000 ms and a time-out of 25000 ms, 3000 ms spent on opening and writing
  // leave a wait of 22000 ms. A deadline already passed must become 0 before the cast, or the
  // negative rest would turn into a huge unsigned number.
  const auto time_left = std::chrono::duration_cast<std::chrono::milliseconds>(job_deadline - environment.clock->now());
  const std::uint64_t drain_ms =
      std::min<std::uint64_t>(job.drain_ms, static_cast<std::uint64_t>(std::max<std::int64_t>(0, time_left.count())));
  if (drain_ms > 0) environment.clock->sleep_for(std::chrono::milliseconds(drain_ms));
  printer_log(port_name + " 출력 성공 (global " + round + ", attempt " + std::to_string(attempt) + ", drain " +
      std::to_string(drain_ms) + "ms)");
  report(std::nullopt);
  // The port closes here, after the report.
}

platform::Result<std::string> dispatch_print_job(const PrintEnvironment& environment,
                                                 std::vector<PrinterEntry> targets, std::string document) {
  if (targets.empty()) return platform::Error{"설정된 프린터가 없습니다. 프린터 설정을 확인하세요."};
  const auto shared_document = std::make_shared<const std::string>(std::move(document));
  const PrintClock& clock = *environment.clock;
  CooldownTable& cooldowns = *environment.cooldowns;

  std::vector<std::string> succeeded, failed, failure_messages, last_round_errors;
  auto fail_target = [&](const PrinterEntry& printer, const std::string& message) {
    failed.push_back(printer.port);
    failure_messages.push_back(message);
  };

  std::vector<PrinterEntry> ready;
  for (auto& printer : targets) {
    if (const auto left = cooldowns.remaining(printer_label(printer))) {
      // Rounds up to whole seconds: 4200 ms left reads as 5. Less than a millisecond arrives as 0
      // and is shown as 1.
      const auto seconds = std::max<std::int64_t>(1, (left->count() + 999) / 1000);
      const std::string message = printer.port + "@" + std::to_string(printer.baud_rate) + ": 최근 출력 실패로 " +
                                  std::to_string(seconds) + "초 동안 일시 제외";
      printer_log(message);
      // A skipped printer counts as failed, so the answer is an error even when the other printers
      // succeed.
      fail_target(printer, message);
    } else {
      ready.push_back(std::move(printer));
    }
  }

  for (std::uint32_t round = 1; round <= kGlobalRounds && !ready.empty(); ++round) {
    std::uint64_t round_timeout = 0;
    OutcomeChannel channel;
    std::vector<std::thread> workers;
    // Atomics cannot be moved, which rules out a growing vector; make_unique sets each flag to
    // false.
    const auto abnormal = std::make_unique<std::atomic<bool>[]>(ready.size());
    for (std::size_t i = 0; i < ready.size(); ++i) {
      const std::uint64_t drain = printer_drain_time_ms(ready[i], shared_document->size());
      const std::uint64_t job_timeout = job_timeout_ms(drain);
      // The round waits as long as its slowest job may take, and a time-out message names this
      // value rather than the printer's own.
      round_timeout = std::max(round_timeout, job_timeout);
      PrintJob job{ready[i], channel.sender(), cut_bytes(ready[i].cut_mode), drain, job_timeout,
                   printer_label(ready[i]), shared_document, round, i};
      // The thread refers to the environment and to its flag in `abnormal`, both of which outlive
      // it because the round joins its workers. An exception leaving the thread would end the
      // process, so it is caught and only flagged.
      workers.emplace_back([job = std::move(job), &environment, ended_abnormally = &abnormal[i]]() mutable {
        try {
          environment.writer(std::move(job), environment);
        } catch (...) {
          *ended_abnormally = true;
        }
      });
    }
    // While this sender lives the count cannot reach zero, and a worker that ended without
    // reporting would hold the round until its deadline.
    channel.drop_own_sender();
    const auto deadline = clock.now() + std::chrono::milliseconds(round_timeout);

    std::vector<std::optional<PrintOutcome>> outcomes(ready.size());
    auto keep = [&](PrintOutcome outcome) {
      if (outcome.target < outcomes.size()) outcomes[outcome.target] = std::move(outcome);
    };
    for (std::size_t n = 0; n < ready.size() && clock.now() < deadline; ++n) {
      auto outcome = channel.receive_until(deadline, clock);
      if (!outcome) break;
      keep(std::move(*outcome));
    }
    for (std::size_t i = 0; i < workers.size(); ++i) {
      // The deadline limits the wait for outcomes, not this join. A thread must be joined before
      // its std::thread is destroyed, and joining also makes its flag final.
      workers[i].join();
      if (abnormal[i]) printer_log(printer_label(ready[i]) + " 출력 워커 패닉");
    }
    // Results that came after the deadline but before their worker ended still count.
    while (auto outcome = channel.try_receive()) keep(std::move(*outcome));

    std::vector<std::string> round_errors;
    std::vector<PrinterEntry> retry;
    for (std::size_t i = 0; i < ready.size(); ++i) {
      const PrinterEntry& printer = ready[i];
      const auto& outcome = outcomes[i];
      // No outcome means that the worker threw or did not report; the printer fails at once and is
      // not tried again.
      if (!outcome) {
        const std::string message = printer.port + "@" + std::to_string(printer.baud_rate) +
                                    ": 출력 작업 제한시간 초과(" + std::to_string(round_timeout) + "ms)";
        printer_log(message);
        round_errors.push_back(message);
        fail_target(printer, message);
        cooldowns.start(printer_label(printer));
      } else if (!outcome->error) {
        cooldowns.clear(printer_label(printer));
        succeeded.push_back(outcome->port);
      } else if (outcome->error->starts_with("write: ")) {
        const std::string message = printer.port + ": " + *outcome->error;
        round_errors.push_back(message);
        fail_target(printer, message);
        cooldowns.start(printer_label(printer));
      } else {
        // Not yet a failure: the printer enters `failed` only if it is still unopened after the
        // last round.
        round_errors.push_back(printer.port + ": " + *outcome->error);
        retry.push_back(printer);
      }
    }
    // Each round replaces these errors, so the open error of a printer that succeeds later drops
    // out of the answer. Write errors and time-outs of earlier rounds survive in failure_messages.
    last_round_errors = std::move(round_errors);
    ready = std::move(retry);
    if (ready.empty() || round == kGlobalRounds) break;

    std::vector<std::string> ports;
    for (const auto& printer : ready) ports.push_back(printer.port);
    printer_log("글로벌 재시도 " + std::to_string(round + 1) + "/" + std::to_string(kGlobalRounds) + ": 남은 대상 " +
        std::to_string(ready.size()) + "대 (" + joined(ports, ", ") + ")");
    clock.sleep_for(kRoundPause);
  }

  // Still unopened after the last round.
  for (const auto& printer : ready) {
    // Their messages are already among the last round's errors, so only the port is added here.
    cooldowns.start(printer_label(printer));
    failed.push_back(printer.port);
  }

  std::vector<std::string> errors = last_round_errors;
  for (const auto& message : failure_messages) {
    // A write error of the last round stands in both lists and is taken once. Messages from
    // earlier rounds and from cool-down follow the last round's errors.
    if (std::find(errors.begin(), errors.end(), message) == errors.end()) errors.push_back(message);
  }
  if (failed.empty()) return "출력 완료 (" + joined(succeeded, ", ") + ")";
  if (succeeded.empty()) return platform::Error{"모든 프린터 출력 실패: " + joined(errors, "; ")};
  return platform::Error{"부분 실패 일부 성공: " + joined(succeeded, ", ") + ", 실패: " + joined(failed, ", ") + " (" +
                         joined(errors, "; ") + ")"};
}

}  // namespace hardware::printer
