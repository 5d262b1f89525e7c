#include "testkit/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace testkit {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

bool wait_readable(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(limit.count())) > 0 && (p.revents & POLLIN);
}

// The speed the program has set on the line; the master side of a
// pseudo-terminal reports its terminal side's settings.
std::optional<std::uint32_t> line_baud_rate(int master_fd) {
  static constexpr std::pair<speed_t, std::uint32_t> speeds[] = {
      {B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
      {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}};
  termios tio{};
  if (::tcgetattr(master_fd, &tio) != 0) return std::nullopt;
  for (const auto& [constant, rate] : speeds) {
    if (::cfgetospeed(&tio) == constant) return rate;
  }
  return std::nullopt;
}

}  // namespace

PtyPair::PtyPair() {
  termios raw{};
  ::cfmakeraw(&raw);
  char name[128];
  if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) fail("openpty");
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  device_ = name;
}

PtyPair::~PtyPair() {
  close_master();
  if (slave_ >= 0) ::close(slave_);
}

std::string PtyPair::read_exact(std::size_t count, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::string out;
  while (out.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !wait_readable(master_, left)) break;
    char buffer[65536];
    const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - out.size()));
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string PtyPair::read_until_quiet(std::chrono::milliseconds quiet) {
  std::string out;
  while (wait_readable(master_, quiet)) {
    char buffer[65536];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

void PtyPair::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0) fail("write to pseudo-terminal");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtyPair::close_master() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

SerialFolder::SerialFolder() {
  std::string pattern = (fs::temp_directory_path() / "serial-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) fail("mkdtemp");
  path_ = pattern;
}

SerialFolder::~SerialFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void SerialFolder::link(const std::string& port_name, const PtyPair& pty) const {
  unlink(port_name);
  fs::create_symlink(pty.device(), path_ / port_name);
}

void SerialFolder::unlink(const std::string& port_name) const {
  std::error_code ec;
  fs::remove(path_ / port_name, ec);
}

FakePrinter::FakePrinter(Behaviour behaviour) : behaviour_(behaviour), reader_([this] { run(); }) {}

FakePrinter::~FakePrinter() {
  stop_ = true;
  reader_.join();
}

void FakePrinter::run() {
  static constexpr std::string_view kStatusQuery = "\x10\x04\x01";
  while (!stop_) {
    const int fd = pty_.master_fd();
    if (fd < 0) {  // hung up: nothing more arrives
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (!wait_readable(fd, std::chrono::milliseconds(20))) continue;
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) continue;
    bool answer = false;
    bool hang_up = false;
    {
      std::lock_guard lock(mutex_);
      const std::size_t before = received_.size();
      received_.append(buffer, static_cast<std::size_t>(n));
      const std::size_t from = before >= kStatusQuery.size() ? before - (kStatusQuery.size() - 1) : 0;
      answer = behaviour_.status_answer && received_.find(kStatusQuery, from) != std::string::npos &&
               (!behaviour_.baud_rate || line_baud_rate(fd) == behaviour_.baud_rate);
      hang_up = behaviour_.hang_up_after && received_.size() >= *behaviour_.hang_up_after;
    }
    if (answer) pty_.write(std::string_view(&*behaviour_.status_answer, 1));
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
