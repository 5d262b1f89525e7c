// The parts of the pseudo-terminal printers that are the same on every
// system; the terminals themselves are in posix/serial.cpp and
// windows/serial.cpp.
#include "testkit/serial.h"

namespace testkit {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::string PtyPair::read_exact(std::size_t count, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::string out;
  while (out.size() < count) {
    // Each read gets only the time left of the one overall limit, so bytes that trickle in cannot
    // stretch it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    // Asking for just the missing bytes leaves later ones for the next read: with 4 of 10 here, at
    // most 6 are taken.
    const auto bytes = read_some(left, count - out.size());
    if (!bytes || bytes->empty()) break;
    out += *bytes;
  }
  return out;
}

std::string PtyPair::read_until_quiet(std::chrono::milliseconds quiet) {
  std::string out;
  for (;;) {
    // The quiet time starts again after each chunk, and there is no overall limit.
    const auto bytes = read_some(quiet);
    if (!bytes || bytes->empty()) return out;
    out += *bytes;
  }
}

// The thread starts in the last member's initializer, when everything run() uses is already built;
// reader_ must stay declared last.
FakePrinter::FakePrinter(Behaviour behaviour) : behaviour_(behaviour), reader_([this] { run(); }) {}

FakePrinter::~FakePrinter() {
  stop_ = true;
  reader_.join();
}

void FakePrinter::run() {
  static constexpr std::string_view kStatusQuery = "\x10\x04\x01";
  while (!stop_) {
    const auto bytes = pty_.read_some(std::chrono::milliseconds(20));
    if (!bytes) {  // hung up: nothing more arrives
      // Once hung up, read_some returns at once, so without this pause the loop would spin until
      // stop_ is set.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (bytes->empty()) continue;
    bool query = false;
    bool hang_up = false;
    {
      std::lock_guard lock(mutex_);
      const std::size_t before = received_.size();
      received_ += *bytes;
      // Steps back two bytes to catch a query split between reads, without finding an old one
      // again. With 5 bytes before, the search starts at 3: a query in bytes 3 to 5 is new, one in
      // 2 to 4 was already seen.
      const std::size_t from = before >= kStatusQuery.size() ? before - (kStatusQuery.size() - 1) : 0;
      query = behaviour_.status_answer && received_.find(kStatusQuery, from) != std::string::npos;
      hang_up = behaviour_.hang_up_after && received_.size() >= *behaviour_.hang_up_after;
    }
    if (query && behaviour_.baud_rate) {
      const auto line = pty_.line_settings();
      query = line && line->baud_rate == behaviour_.baud_rate;
    }
    if (query) pty_.write(std::string_view(&*behaviour_.status_answer, 1));
    // Comes after the answer, so a chunk that both completes a query and reaches the limit is
    // still answered.
    if (hang_up) pty_.close_master();
  }
}

std::string FakePrinter::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool FakePrinter::wait_for(std::size_t count, std::chrono::milliseconds limit) const {
  const auto deadline = Clock::now() + limit;
  while (received().size() < count) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace testkit
