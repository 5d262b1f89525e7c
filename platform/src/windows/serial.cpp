// Serial ports on Windows: "\\.\COMn" opened with CreateFileW for
// overlapped I/O and no sharing (a second opener fails: the driver refuses
// it, and where a driver does not, our claim on the port's name does), set with
// SetCommState and SetCommTimeouts; every wait is an overlapped operation
// bounded by the port's time-out. The ports are listed from the registry's
// SERIALCOMM map, with kind and USB ids from SetupAPI.

#include "platform/serial.h"

#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <charconv>
#include <cwctype>

#include "platform/process.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "wide.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using windows::Handle;
using windows::narrow;
using windows::widen;

const char* const kTimedOut = "Operation timed out";
constexpr wchar_t kDeviceNamespace[] = L"\\\\.\\";

HANDLE handle_of(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

Error last_error() { return Error{os_error_text(static_cast<int>(GetLastError()))}; }

DWORD remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<std::int64_t>(left, 0, 1 << 30));
}

// One overlapped read or write, waited for until the deadline; the bytes it
// moved (zero when the deadline passed first: it is then cancelled).
Result<DWORD> transfer(HANDLE port, bool writing, void* buffer, DWORD size, Clock::time_point deadline) {
  OVERLAPPED operation{};
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return last_error();
  operation.hEvent = event.get();
  DWORD moved = 0;
  const BOOL done = writing ? WriteFile(port, buffer, size, &moved, &operation)
                            : ReadFile(port, buffer, size, &moved, &operation);
  if (done) return moved;
  if (GetLastError() != ERROR_IO_PENDING) return last_error();
  if (WaitForSingleObject(event.get(), remaining_ms(deadline)) != WAIT_OBJECT_0) CancelIoEx(port, &operation);
  if (!GetOverlappedResult(port, &operation, &moved, TRUE)) {
    if (GetLastError() == ERROR_OPERATION_ABORTED) return DWORD{0};
    return last_error();
  }
  return moved;
}

// A named object that exists while an opener holds the port: making it
// tells whether another opener (in any process) already did. A serial
// driver refuses a second opener itself, but not every driver does (Wine's
// serial devices do not); the claim holds for every opener in this layer.
Result<std::intptr_t> claim_port(const fs::path& path) {
  std::wstring name = L"Local\\mirelund-serial-port-";
  for (wchar_t c : path.wstring()) name += c == L'\\' ? L'/' : static_cast<wchar_t>(towupper(c));
  HANDLE claim = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  if (!claim) return last_error();
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(claim);
    return Error{os_error_text(ERROR_ACCESS_DENIED)};  // what a driver answers for a port in use
  }
  return reinterpret_cast<std::intptr_t>(claim);
}

bool is_absolute_name(std::string_view name) {
  return name.starts_with("\\\\") || (name.size() >= 3 && name[1] == ':' && (name[2] == '\\' || name[2] == '/'));
}

}  // namespace

fs::path default_serial_dir() { return setting_or("serial_dir", narrow(kDeviceNamespace)); }

Result<fs::path> resolve_serial_port(const fs::path& dir, std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return Error{"invalid serial port name"};
  }
  if (is_absolute_name(name)) return fs::path(widen(name));
  if (name.find_first_of("/\\:") != std::string_view::npos) return Error{"invalid serial port name"};
  // "\\.\" + "COM3" by text: the device namespace is no folder to join.
  std::wstring folder = dir.wstring();
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return fs::path(folder + widen(name));
}

Result<SerialPort> SerialPort::open(const fs::path& dir, std::string_view name, const SerialSettings& settings) {
  auto path = resolve_serial_port(dir, name);
  if (!path) return Error{path.error()};
  if (settings.baud_rate == 0) return Error{"unsupported baud rate 0"};
  auto claim = claim_port(*path);
  if (!claim) return Error{claim.error()};
  const HANDLE handle =
      CreateFileW(path->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD failure = GetLastError();
    CloseHandle(handle_of(*claim));
    return Error{os_error_text(static_cast<int>(failure))};
  }
  SerialPort port(reinterpret_cast<std::intptr_t>(handle), settings.timeout);
  port.claim_ = *claim;

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handle, &dcb)) return Error{"not a serial device"};
  // Raw bytes, 8N1. The DTR and RTS lines stay as the driver has them,
  // unless hardware flow control hands RTS to the driver.
  dcb.BaudRate = settings.baud_rate;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fOutxCtsFlow = settings.flow_control == FlowControl::hardware;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  if (settings.flow_control == FlowControl::hardware) dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fOutX = settings.flow_control == FlowControl::software;
  dcb.fInX = settings.flow_control == FlowControl::software;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(handle, &dcb)) return last_error();
  // A read returns as soon as a byte is there; the waits are ours.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(std::max<std::int64_t>(1, settings.timeout.count()));
  if (!SetCommTimeouts(handle, &timeouts)) return last_error();
  return port;
}

SerialPort::~SerialPort() {
  if (fd_ != -1) CloseHandle(handle_of(fd_));
  if (claim_ != 0) CloseHandle(handle_of(claim_));
}

Result<void> SerialPort::write_all(std::string_view bytes) {
  auto deadline = Clock::now() + timeout_;
  while (!bytes.empty()) {
    auto moved = transfer(handle_of(fd_), true, const_cast<char*>(bytes.data()),
                          static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20)), deadline);
    if (!moved) return Error{moved.error()};
    if (*moved > 0) {
      bytes.remove_prefix(*moved);
      deadline = Clock::now() + timeout_;
      continue;
    }
    if (Clock::now() >= deadline) return Error{kTimedOut};
  }
  return {};
}

Result<void> SerialPort::flush() {
  auto deadline = Clock::now() + timeout_;
  DWORD last = MAXDWORD;
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_of(fd_), &errors, &status)) return last_error();
    if (status.cbOutQue == 0) return {};
    if (status.cbOutQue < last) deadline = Clock::now() + timeout_;
    last = status.cbOutQue;
    if (Clock::now() >= deadline) return Error{kTimedOut};
    Sleep(2);
  }
}

Result<std::string> SerialPort::read_exact(std::size_t count) {
  const auto deadline = Clock::now() + timeout_;
  std::string out;
  while (out.size() < count) {
    char buffer[256];
    auto moved = transfer(handle_of(fd_), false, buffer,
                          static_cast<DWORD>(std::min(sizeof buffer, count - out.size())), deadline);
    if (!moved) return Error{moved.error()};
    out.append(buffer, *moved);
    if (*moved == 0 && Clock::now() >= deadline) return Error{kTimedOut};
  }
  return out;
}

namespace {

// "USB\VID_0483&PID_5740\..." → the two ids.
void read_usb_ids(const std::string& hardware_id, SerialPortInfo& info) {
  const std::string upper = hardware_id;
  const auto vid = upper.find("VID_");
  const auto pid = upper.find("PID_");
  if (vid == std::string::npos || pid == std::string::npos) return;
  std::uint16_t vendor = 0, product = 0;
  const char* v = upper.data() + vid + 4;
  const char* p = upper.data() + pid + 4;
  if (std::from_chars(v, v + 4, vendor, 16).ec == std::errc() && std::from_chars(p, p + 4, product, 16).ec == std::errc()) {
    info.usb_vendor_id = vendor;
    info.usb_product_id = product;
  }
}

std::string device_text(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
  wchar_t buffer[512] = {};
  if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, property, nullptr, reinterpret_cast<BYTE*>(buffer),
                                         sizeof buffer - sizeof(wchar_t), nullptr)) {
    return {};
  }
  return narrow(buffer);
}

// Kind and USB ids of the ports that SetupAPI knows, by port name.
void describe_ports(std::vector<SerialPortInfo>& ports) {
  HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    wchar_t name[64] = {};
    DWORD size = sizeof name - sizeof(wchar_t);
    const bool named = RegQueryValueExW(key, L"PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size) ==
                       ERROR_SUCCESS;
    RegCloseKey(key);
    if (!named) continue;
    const std::string port_name = narrow(name);
    auto port = std::find_if(ports.begin(), ports.end(), [&](const auto& p) { return p.name == port_name; });
    if (port == ports.end()) continue;
    const std::string enumerator = ascii_lower(device_text(devices, device, SPDRP_ENUMERATOR_NAME));
    if (enumerator == "usb" || enumerator == "ftdibus") {
      port->kind = SerialPortKind::usb;
      read_usb_ids(device_text(devices, device, SPDRP_HARDWAREID), *port);
    } else if (enumerator == "pci" || enumerator == "acpi") {
      port->kind = SerialPortKind::pci;
    } else if (enumerator == "bthenum") {
      port->kind = SerialPortKind::bluetooth;
    }
  }
  SetupDiDestroyDeviceInfoList(devices);
}

}  // namespace

Result<std::vector<SerialPortInfo>> list_serial_ports(const fs::path&) {
  std::vector<SerialPortInfo> ports;
  HKEY map = nullptr;
  const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &map);
  if (opened == ERROR_FILE_NOT_FOUND) return ports;  // no serial port at all
  if (opened != ERROR_SUCCESS) return Error{os_error_text(static_cast<int>(opened))};
  for (DWORD index = 0;; ++index) {
    wchar_t value_name[256];
    DWORD name_size = 256;
    wchar_t data[64] = {};
    DWORD data_size = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LONG rc = RegEnumValueW(map, index, value_name, &name_size, nullptr, &type, reinterpret_cast<BYTE*>(data),
                                  &data_size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    ports.push_back(SerialPortInfo{narrow(data), SerialPortKind::other, 0, 0});
  }
  RegCloseKey(map);
  describe_ports(ports);
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return port_name_before(a.name, b.name); });
  return ports;
}

Result<std::vector<SerialPortInfo>> list_serial_ports_in(const fs::path& dir) {
  if (dir.wstring() == kDeviceNamespace) return list_serial_ports();
  std::error_code ec;
  fs::directory_iterator entries(dir, ec);
  if (ec) return Error{ec.message()};
  std::vector<SerialPortInfo> ports;
  for (const auto& entry : entries) {
    if (entry.is_directory(ec)) continue;
    ports.push_back(SerialPortInfo{entry.path().filename().string(), SerialPortKind::other, 0, 0});
  }
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return port_name_before(a.name, b.name); });
  return ports;
}

}  // namespace platform
