#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>

#include "platform/process.h"
#include "platform/settings.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kTimedOut = "Operation timed out";

std::optional<speed_t> speed_constant(std::uint32_t baud) {
  static constexpr std::pair<std::uint32_t, speed_t> speeds[] = {
      {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
      {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
      {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
      {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
      {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
      {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
      {3500000, B3500000}, {4000000, B4000000}};
  for (const auto& [rate, constant] : speeds) {
    if (rate == baud) return constant;
  }
  return std::nullopt;
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, 1 << 30));
}

// Waits until the descriptor is ready for `events`. Fails when the deadline
// passes first or the line has been hung up.
Result<void> wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, remaining_ms(deadline));
    if (rc == 0) return Error{kTimedOut};
    if (rc < 0 && errno == EINTR) continue;
    if (rc > 0 && (p.revents & events)) return {};
    return Error{os_error_text(EIO)};
  }
}

std::optional<unsigned> com_number(std::string_view name) {
  if (name.size() < 4) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    if ((name[i] | 0x20) != "com"[i]) return std::nullopt;
  }
  unsigned n = 0;
  const auto digits = name.substr(3);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size() || n == 0) return std::nullopt;
  return n;
}

std::string read_first_line(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string subsystem_of(const fs::path& device) {
  std::error_code ec;
  const auto target = fs::read_symlink(device / "subsystem", ec);
  return ec ? std::string() : target.filename().string();
}

std::optional<std::uint16_t> hex_id(const fs::path& file) {
  const std::string text = read_first_line(file);
  std::uint16_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// Kind and USB ids of the hardware behind a tty, found by walking up the
// device tree from the tty's device to the bus it hangs on.
SerialPortInfo describe_port(const std::string& name, const fs::path& device) {
  SerialPortInfo info{name, SerialPortKind::other, 0, 0};
  std::error_code ec;
  for (fs::path at = fs::canonical(device, ec); !ec && at.has_relative_path(); at = at.parent_path()) {
    const std::string subsystem = subsystem_of(at);
    if (subsystem == "usb") {
      const auto vendor = hex_id(at / "idVendor");
      const auto product = hex_id(at / "idProduct");
      if (vendor && product) {
        info.kind = SerialPortKind::usb;
        info.usb_vendor_id = *vendor;
        info.usb_product_id = *product;
        return info;
      }
    } else if (subsystem == "pci") {
      info.kind = SerialPortKind::pci;
      return info;
    } else if (subsystem == "bluetooth") {
      info.kind = SerialPortKind::bluetooth;
      return info;
    }
  }
  return info;
}

}  // namespace

fs::path default_serial_dir() { return setting_or("serial_dir", "/dev"); }

Result<fs::path> resolve_serial_port(const fs::path& dir, std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return Error{"invalid serial port name"};
  }
  // A device path ("/dev/ttyUSB0") is how a Linux user names a port; opening
  // still takes only a terminal device.
  if (name.front() == '/') return fs::path(std::string(name));
  if (name.find('/') != std::string_view::npos) return Error{"invalid serial port name"};
  const fs::path direct = dir / std::string(name);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(direct, ec))) return direct;
  if (const auto n = com_number(name)) return dir / ("ttyS" + std::to_string(*n - 1));
  return direct;
}

Result<SerialPort> SerialPort::open(const fs::path& dir, std::string_view name, const SerialSettings& settings) {
  auto path = resolve_serial_port(dir, name);
  if (!path) return Error{path.error()};
  const auto speed = speed_constant(settings.baud_rate);
  if (!speed) return Error{"unsupported baud rate " + std::to_string(settings.baud_rate)};

  // Only a character device is opened at all, and only a terminal is kept.
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) return Error{os_error_text(errno)};
  if (!S_ISCHR(st.st_mode)) return Error{"not a serial device"};
  const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Error{os_error_text(errno)};
  SerialPort port(fd, settings.timeout);
  if (!::isatty(fd)) return Error{"not a serial device"};

  // flock holds against every opener in this layer, root included;
  // TIOCEXCL holds against other programs.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return Error{os_error_text(errno == EWOULDBLOCK ? EBUSY : errno)};
  port.exclusive_ = ::ioctl(fd, TIOCEXCL) == 0;

  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return Error{os_error_text(errno)};
  // Raw bytes, 8N1. HUPCL and the modem lines stay as the driver has them.
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (settings.flow_control == FlowControl::software) tio.c_iflag |= IXON | IXOFF;
  if (settings.flow_control == FlowControl::hardware) tio.c_cflag |= CRTSCTS;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, *speed);
  ::cfsetospeed(&tio, *speed);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return Error{os_error_text(errno)};
  return port;
}

SerialPort::~SerialPort() {
  if (fd_ < 0) return;
  // A pseudo-terminal whose other side stays open keeps its exclusive flag
  // past our close; give back ours. An opener that lost the race for the
  // port never took the flag, and must not take it from the holder.
  if (exclusive_) ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
}

Result<void> SerialPort::write_all(std::string_view bytes) {
  auto deadline = Clock::now() + timeout_;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      deadline = Clock::now() + timeout_;
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return Error{os_error_text(errno)};
    if (auto ready = wait_ready(fd_, POLLOUT, deadline); !ready) return ready;
  }
  return {};
}

Result<void> SerialPort::flush() {
  auto deadline = Clock::now() + timeout_;
  int last = -1;
  for (;;) {
    int queued = 0;
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) return Error{os_error_text(errno)};
    if (queued <= 0) break;
    if (last < 0 || queued < last) deadline = Clock::now() + timeout_;
    last = queued;
    if (Clock::now() >= deadline) return Error{kTimedOut};
    ::usleep(2000);
  }
  // The queue is empty; what is left is the UART's own FIFO, which the
  // driver drains within a bounded time.
  if (::tcdrain(fd_) != 0 && errno != EINTR) return Error{os_error_text(errno)};
  return {};
}

Result<std::string> SerialPort::read_exact(std::size_t count) {
  const auto deadline = Clock::now() + timeout_;
  std::string out;
  while (out.size() < count) {
    char buffer[256];
    const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - out.size()));
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return Error{os_error_text(errno)};
    // With VMIN and VTIME at 0 an empty read answers 0 at once: wait for data.
    if (auto ready = wait_ready(fd_, POLLIN, deadline); !ready) return Error{ready.error()};
  }
  return out;
}

Result<std::vector<SerialPortInfo>> list_serial_ports(const fs::path& tty_class_dir) {
  std::error_code ec;
  fs::directory_iterator entries(tty_class_dir, ec);
  if (ec) return Error{ec.message()};
  std::vector<SerialPortInfo> ports;
  for (const auto& entry : entries) {
    const fs::path device = entry.path() / "device";
    // Virtual terminals, pseudo-terminals and the console have no device.
    if (!fs::exists(device, ec)) continue;
    const std::string name = entry.path().filename().string();
    // UART slots that the kernel reserves without hardware behind them.
    if (name.starts_with("ttyS") && read_first_line(entry.path() / "type") == "0") continue;
    ports.push_back(describe_port(name, device));
  }
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return port_name_before(a.name, b.name); });
  return ports;
}

Result<std::vector<SerialPortInfo>> list_serial_ports_in(const fs::path& dir) {
  std::error_code ec;
  // /dev holds every terminal of the system, consoles included: only the
  // kernel's tty class knows which of them are serial ports.
  if (fs::equivalent(dir, "/dev", ec)) return list_serial_ports();
  fs::directory_iterator entries(dir, ec);
  if (ec) return Error{ec.message()};
  std::vector<SerialPortInfo> ports;
  for (const auto& entry : entries) {
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
    ports.push_back(SerialPortInfo{entry.path().filename().string(), SerialPortKind::other, 0, 0});
  }
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return port_name_before(a.name, b.name); });
  return ports;
}

}  // namespace platform
