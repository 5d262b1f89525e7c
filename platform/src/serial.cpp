// The parts of a serial port that are the same on every system; the port's
// system calls are in posix/serial.cpp and windows/serial.cpp.

#include "platform/serial.h"

#include <tuple>
#include <utility>

namespace platform {
namespace {

// A name as its stem, the number of its last digits without leading zeros
// (longer is larger), and itself.
std::tuple<std::string_view, std::size_t, std::string_view, std::string_view> port_order_key(std::string_view name) {
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  std::string_view number = name.substr(digits);
  while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
  return {name.substr(0, digits), number.size(), number, name};
}

}  // namespace

bool port_name_before(std::string_view a, std::string_view b) { return port_order_key(a) < port_order_key(b); }

SerialPort::SerialPort(SerialPort&& other) noexcept
    : fd_(other.fd_), timeout_(other.timeout_), exclusive_(other.exclusive_), claim_(other.claim_) {
  other.fd_ = -1;
  other.exclusive_ = false;
  other.claim_ = 0;
}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    std::swap(fd_, other.fd_);
    std::swap(exclusive_, other.exclusive_);
    std::swap(claim_, other.claim_);
    timeout_ = other.timeout_;
  }
  return *this;
}

}  // namespace platform
