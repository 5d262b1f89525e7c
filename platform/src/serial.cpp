// The parts of a serial port that are the same on every system; the port's
// system calls are in posix/serial.cpp and windows/serial.cpp.

#include "platform/serial.h"

#include <utility>

namespace platform {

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
