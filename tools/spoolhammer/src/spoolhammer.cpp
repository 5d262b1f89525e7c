/*
 * Prints numbered test pages one after another on a serial port and measures each. tool_main reads
 * the arguments and calls print_page once per page, which opens the port, sends the bytes of
 * build_test_page and flushes them. A page gives back either a time or a failure text, and a
 * failure does not stop the run. The two lists of times and failures then supply the summary and
 * the exit code.
 */
#include "spoolhammer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/serial.h"

namespace spoolhammer {
namespace {

using Stopwatch = std::chrono::steady_clock;

// Decimal digits only, after at most one "+", and within the type's range.
template <class T>
std::optional<T> parse_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so "96k" parses as 96 but ends early
  // and is refused. The empty text was turned away above, which keeps front() valid.
  if (ec != std::errc() || end != text.data() + text.size() || text.front() == '-') return std::nullopt;
  return value;
}

// Sleeps `ms` milliseconds a day at a time: the clock of one sleep cannot
// hold the largest 64-bit count of milliseconds.
void pause(std::uint64_t ms) {
  constexpr std::uint64_t kDayMs = 24ull * 60 * 60 * 1000;
  // Subtracting the smaller of the two ends exactly at zero without wrapping. For example,
  // 90000000 ms sleeps 86400000 and then 3600000.
  for (; ms > 0; ms -= std::min(ms, kDayMs)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<std::int64_t>(std::min(ms, kDayMs))));
  }
}

std::uint64_t elapsed_ms(Stopwatch::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Stopwatch::now() - since).count());
}

std::string right_aligned(const std::string& text, std::size_t width) {
  // Text already wider than the column is returned whole; the subtraction would wrap around for
  // it.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// One page: open, write, flush. The time covers all three and is read
// before the port closes.
std::pair<std::optional<std::uint64_t>, std::string> print_page(const std::string& port_name, std::uint32_t baud,
                                                                std::uint32_t number) {
  const auto started = Stopwatch::now();
  auto port = platform::SerialPort::open(platform::default_serial_dir(), port_name,
                                         {baud, platform::FlowControl::none, std::chrono::seconds(3)});
  // An empty first value marks the page as failed, and the text begins with the step that failed.
  if (!port) return {std::nullopt, "연결 실패: " + port.error()};
  if (auto written = port->write_all(build_test_page(number)); !written) return {std::nullopt, "write: " + written.error()};
  if (auto flushed = port->flush(); !flushed) return {std::nullopt, "flush: " + flushed.error()};
  return {elapsed_ms(started), {}};
}

}  // namespace

std::string build_test_page(std::uint32_t number) {
  const auto now = std::chrono::system_clock::now();
  // The fraction and the clock time below come from the same instant, so they cannot disagree
  // across a change of second.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
  char page_number[16];
  std::snprintf(page_number, sizeof page_number, "%03u", number);

  // ESC/POS: reset, centre, bold on, characters four times as wide and high. The literals are
  // split where a letter follows a hex escape, since "\x1ba" would be read as one longer escape.
  std::string page = "\x1b@" "\x1b" "a\x01" "\x1b" "E\x01" "\x1d!\x33";
  page += "STRESS #" + std::string(page_number) + "\r\n";
  // Back to normal size and weight. Both commands end in a zero byte, so their length of 3 is
  // given; without it the string would stop before that byte.
  page += std::string("\x1d!\x00", 3) + std::string("\x1b" "E\x00", 3);
  page += platform::format_korea_time(now, "%H:%M:%S") + fraction + "\r\n";
  // Feeds the paper on before the cut commands, so that the printed lines are clear of the cutter.
  page += "\r\n\r\n\r\n\r\n";
  page += "\x1dV\x01" "\x1bi";
  return page;
}

int tool_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  const std::vector<std::string> args(argv, argv + argc);
  if (args.size() < 3) {
    err << "사용법: " << (args.empty() ? std::string("spoolhammer") : args[0])
        << " <PORT> <BAUD> [COUNT=20] [DELAY_MS=100]\n";
    return 2;
  }
  const std::string& port_name = args[1];
  const auto baud = parse_number<std::uint32_t>(args[2]);
  if (!baud) {
    err << "BAUD 파싱 실패: " << args[2] << "\n";
    return 2;
  }
  // An absent or unreadable COUNT or DELAY_MS takes its default, silently.
  const std::uint32_t count = (args.size() > 3 ? parse_number<std::uint32_t>(args[3]) : std::nullopt).value_or(20);
  const std::uint64_t delay_ms = (args.size() > 4 ? parse_number<std::uint64_t>(args[4]) : std::nullopt).value_or(100);

  out << "▶ " << port_name << " @ " << *baud << "bps — " << count << "건, 간격 " << delay_ms << "ms\n" << std::flush;
  const auto total_started = Stopwatch::now();
  std::vector<std::uint64_t> page_times;
  std::vector<std::pair<std::uint32_t, std::string>> failures;
  // With a COUNT of 4294967295 the increment wraps to 0, which is still within the count; the test
  // for 0 ends the loop there.
  for (std::uint32_t number = 1; number <= count && number != 0; ++number) {
    const auto [time, failure] = print_page(port_name, *baud, number);
    const std::string counter = "[" + right_aligned(std::to_string(number), 3) + "/" + std::to_string(count) + "]";
    if (time) {
      out << counter << " OK   " << right_aligned(std::to_string(*time), 5) << "ms\n" << std::flush;
      page_times.push_back(*time);
    } else {
      out << counter << " FAIL        " << failure << "\n" << std::flush;
      failures.emplace_back(number, failure);
    }
    if (number < count && delay_ms != 0) pause(delay_ms);
  }

  out << "\n=== 결과 ===\n"
      << "성공: " << page_times.size() << " / " << count << "\n"
      << "실패: " << failures.size() << "\n"
      << "총 소요: " << elapsed_ms(total_started) << "ms\n";
  // With no printed page there is no minimum to read, and the average would divide by zero. The
  // average rounds down: 10 and 11 give 10.
  if (!page_times.empty()) {
    std::uint64_t sum = 0;
    for (auto t : page_times) sum += t;
    out << "인쇄당: min " << *std::min_element(page_times.begin(), page_times.end()) << "ms / avg "
        << sum / page_times.size() << "ms / max " << *std::max_element(page_times.begin(), page_times.end())
        << "ms\n";
  }
  if (!failures.empty()) {
    out << "\n실패 상세:\n";
    for (const auto& [number, text] : failures) out << "  #" << number << ": " << text << "\n";
  }
  out << std::flush;
  return failures.empty() ? 0 : 1;
}

}  // namespace spoolhammer
