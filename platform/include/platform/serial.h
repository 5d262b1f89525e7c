#pragma once
// Serial ports: printers hang on them. A port is named by its device path or
// by a file name that is looked up in a device folder (/dev, on Windows
// "\\.\", unless a test points elsewhere), and is
// opened raw, 8 data bits, no parity, 1 stop bit, exclusively (a second
// opener fails), without touching the DTR or RTS line. Every wait is bounded
// by the port's time-out.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

enum class FlowControl { none, software, hardware };

struct SerialSettings {
  std::uint32_t baud_rate = 9600;
  FlowControl flow_control = FlowControl::none;
  std::chrono::milliseconds timeout{3000};
};

// The folder port names are resolved in: the setting "serial_dir", else /dev
// (on Windows the device namespace "\\.\", so "COM3" is "\\.\COM3").
std::filesystem::path default_serial_dir();

// The device file of a port name: an absolute path ("/dev/ttyUSB0") as it is;
// otherwise `dir`/NAME when it exists, else for "COMn" (any case)
// `dir`/ttyS{n-1}. A name that is empty, holds "..", or holds "/" without
// being absolute is refused: a relative name never leaves the folder. On
// Windows a name is `dir` joined with the name ("\\.\COM3"), "\" counts as
// "/", and the COMn rule is not needed.
Result<std::filesystem::path> resolve_serial_port(const std::filesystem::path& dir, std::string_view name);

class SerialPort {
 public:
  // Fails unless the name resolves to a terminal device that nobody else has
  // open through this layer.
  static Result<SerialPort> open(const std::filesystem::path& dir, std::string_view name,
                                 const SerialSettings& settings);

  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort();  // closes

  // Writes every byte; fails when the line accepts nothing for a whole time-out.
  Result<void> write_all(std::string_view bytes);
  // Waits until the output queue has gone out on the line; fails when it does
  // not shrink for a whole time-out (a printer holding XOFF, a stuck line).
  Result<void> flush();
  // Exactly `count` bytes within one time-out.
  Result<std::string> read_exact(std::size_t count);
  void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

 private:
  SerialPort(std::intptr_t fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {}
  std::intptr_t fd_ = -1;  // the descriptor, or on Windows the handle
  std::chrono::milliseconds timeout_;
  bool exclusive_ = false;  // this opener set the terminal's exclusive flag
  std::intptr_t claim_ = 0;  // on Windows the named object that marks the port taken
};

enum class SerialPortKind { usb, pci, bluetooth, other };

struct SerialPortInfo {
  std::string name;  // a name that SerialPort::open takes, e.g. "ttyUSB0"
  SerialPortKind kind = SerialPortKind::other;
  std::uint16_t usb_vendor_id = 0;
  std::uint16_t usb_product_id = 0;
};

// The order in which ports are listed: by the name before its last run of
// digits (COM, ttyS, ttyUSB), then by the number those digits make (COM2,
// COM3, COM10), then by the whole name.
bool port_name_before(std::string_view a, std::string_view b);

// The system's serial ports from the tty class folder of sysfs, in the order
// of port_name_before. Virtual terminals and UART slots without hardware are left out. On
// Windows (the argument unused) the ports of the registry's SERIALCOMM map,
// with kind and USB ids from SetupAPI.
Result<std::vector<SerialPortInfo>> list_serial_ports(
    const std::filesystem::path& tty_class_dir = "/sys/class/tty");

// The ports that can be opened by name in the device folder `dir`: for /dev
// (on Windows "\\.\") the system's serial ports as above; for any other folder (one that the
// setting "serial_dir" or a test names) its entries that are character
// devices, in the order of port_name_before, of kind other.
Result<std::vector<SerialPortInfo>> list_serial_ports_in(const std::filesystem::path& dir);

}  // namespace platform
