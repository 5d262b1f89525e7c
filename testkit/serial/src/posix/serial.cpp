// Pseudo-terminals and folders of links to them, on Linux.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "testkit/serial.h"

namespace testkit {
namespace {

namespace fs = std::filesystem;

// Reads errno, so it must be called straight after the failed system call, before anything else
// can change it.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// True only when there are bytes to read; a timeout, a poll error or a hang-up without data all
// give false.
bool wait_readable(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(limit.count())) > 0 && (p.revents & POLLIN);
}

// The B constants are codes whose values need not equal the speed, hence the table.
std::optional<std::uint32_t> baud_rate_of(const termios& tio) {
  static constexpr std::pair<speed_t, std::uint32_t> speeds[] = {
      {B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
      {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}};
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
  int master = -1, slave = -1;
  // Passing the raw settings here means the terminal never exists with echo or line editing on,
  // which would alter the bytes or send them back.
  if (::openpty(&master, &slave, name, &raw, nullptr) != 0) fail("openpty");
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  master_ = master;
  slave_ = slave;
  device_ = name;
}

PtyPair::~PtyPair() {
  close_master();
  if (slave_ >= 0) ::close(static_cast<int>(slave_));
}

std::optional<std::string> PtyPair::read_some(std::chrono::milliseconds wait, std::size_t most) {
  if (master_ < 0) return std::nullopt;
  const int fd = static_cast<int>(master_);
  // An empty string means that nothing came in time; nullopt is kept for a master closed by
  // close_master().
  if (!wait_readable(fd, wait)) return std::string();
  std::string out(std::min<std::size_t>(most, 65536), '\0');
  const ssize_t n = ::read(fd, out.data(), out.size());
  // A failed read also ends as an empty string, so callers see it as silence.
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

void PtyPair::write(std::string_view bytes) {
  // One call may take only part of the bytes, so the rest is offered again until none is left.
  while (!bytes.empty()) {
    const ssize_t n = ::write(static_cast<int>(master_), bytes.data(), bytes.size());
    if (n < 0) fail("write to pseudo-terminal");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The master side of a pseudo-terminal reports its terminal side's settings.
std::optional<LineSettings> PtyPair::line_settings() const {
  termios tio{};
  if (master_ < 0 || ::tcgetattr(static_cast<int>(master_), &tio) != 0) return std::nullopt;
  LineSettings line;
  line.baud_rate = baud_rate_of(tio);
  // The size is a field of several bits, so it is masked out and compared whole; testing single
  // bits would confuse CS8 with CS6 or CS7.
  const tcflag_t size = tio.c_cflag & CSIZE;
  line.data_bits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
  line.parity = tio.c_cflag & PARENB;
  line.two_stop_bits = tio.c_cflag & CSTOPB;
  line.xon = tio.c_iflag & IXON;
  line.xoff = tio.c_iflag & IXOFF;
  line.rts_cts = tio.c_cflag & CRTSCTS;
  line.raw = (tio.c_lflag & (ICANON | ECHO)) == 0 && (tio.c_oflag & OPOST) == 0;
  return line;
}

void PtyPair::close_master() {
  if (master_ >= 0) ::close(static_cast<int>(master_));
  // The -1 marks the line as hung up for the other methods and makes a second call harmless, such
  // as the destructor's.
  master_ = -1;
}

SerialFolder::SerialFolder() {
  std::string pattern = (fs::temp_directory_path() / "serial-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so pattern holds the real folder name
  // afterwards.
  if (!::mkdtemp(pattern.data())) fail("mkdtemp");
  path_ = pattern;
}

SerialFolder::~SerialFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void SerialFolder::link(const std::string& port_name, const PtyPair& pty) const {
  // create_symlink fails on a name that exists, so linking a port again first drops its old link.
  unlink(port_name);
  fs::create_symlink(pty.device(), path_ / port_name);
}

void SerialFolder::unlink(const std::string& port_name) const {
  std::error_code ec;
  fs::remove(path_ / port_name, ec);
}

}  // namespace testkit
