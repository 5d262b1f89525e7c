// Pseudo-terminals on Windows, made by pty_relay on the Linux side of the
// Wine run (its address in MIRELUND_PTY_RELAY, "127.0.0.1:PORT"): each
// PtyPair is one connection to it, and a SerialFolder another, which links
// port names as devices of the Wine prefix. The links are listed in the
// registry's SERIALCOMM map too, where the program looks for the system's
// ports.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <charconv>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "testkit/serial.h"

namespace testkit {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kSerialMap[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("pty_relay: " + what); }

SOCKET socket_of(std::intptr_t value) { return static_cast<SOCKET>(value); }

std::intptr_t connect_to_relay(const std::string& kind) {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  const char* address = std::getenv("MIRELUND_PTY_RELAY");
  if (!started || !address || !*address) {
    fail("MIRELUND_PTY_RELAY is not set; the serial tests run under tools/windows/build-and-test.sh");
  }
  const std::string text = address;
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) fail("not an address: " + text);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(text.substr(0, colon).c_str(), text.substr(colon + 1).c_str(), &hints, &found) != 0) {
    fail("not an address: " + text);
  }
  const SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  const bool connected = s != INVALID_SOCKET && connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0;
  freeaddrinfo(found);
  if (!connected) {
    if (s != INVALID_SOCKET) closesocket(s);
    fail("cannot connect to " + text);
  }
  BOOL no_delay = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof no_delay);
  const std::string hello = kind + "\n";
  send(s, hello.data(), static_cast<int>(hello.size()), 0);
  return static_cast<std::intptr_t>(s);
}

void send_all(std::intptr_t relay, std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = send(socket_of(relay), bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
    if (n <= 0) fail("connection lost");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The relay answers each request before the next is sent: nothing is
// buffered beyond one answer, so a byte at a time is read up to its line end.
std::string receive_line(std::intptr_t relay) {
  std::string line;
  for (char c;;) {
    if (recv(socket_of(relay), &c, 1, 0) != 1) fail("connection lost");
    if (c == '\n') return line;
    line += c;
  }
}

std::string receive_bytes(std::intptr_t relay, std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t got = 0; got < count;) {
    const int n = recv(socket_of(relay), bytes.data() + got, static_cast<int>(count - got), 0);
    if (n <= 0) fail("connection lost");
    got += static_cast<std::size_t>(n);
  }
  return bytes;
}

std::string ask(std::intptr_t relay, const std::string& request) {
  send_all(relay, request);
  return receive_line(relay);
}

void expect_ok(const std::string& answer, const std::string& request) {
  if (answer != "ok") fail(request + ": " + answer);
}

// One value per port, whatever the case of its name (a device name's case
// does not count).
std::wstring registry_value_name(const std::string& port_name) {
  std::wstring name = L"\\Device\\MirelundTest";
  for (char c : port_name) name += static_cast<wchar_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return name;
}

}  // namespace

PtyPair::PtyPair() {
  master_ = connect_to_relay("pty");
  const std::string answer = receive_line(master_);
  if (!answer.starts_with("device ")) fail("no pseudo-terminal: " + answer);
  device_ = answer.substr(7);
}

PtyPair::~PtyPair() { closesocket(socket_of(master_)); }

std::optional<std::string> PtyPair::read_some(std::chrono::milliseconds wait, std::size_t most) {
  const std::string answer =
      ask(master_, "read " + std::to_string(std::max<std::int64_t>(0, wait.count())) + " " + std::to_string(most) + "\n");
  if (answer == "hup") return std::nullopt;
  std::size_t count = 0;
  if (!answer.starts_with("data ") || std::from_chars(answer.data() + 5, answer.data() + answer.size(), count).ec != std::errc()) {
    fail("read: " + answer);
  }
  return receive_bytes(master_, count);
}

void PtyPair::write(std::string_view bytes) {
  send_all(master_, "write " + std::to_string(bytes.size()) + "\n");
  send_all(master_, bytes);
  expect_ok(receive_line(master_), "write");
}

std::optional<LineSettings> PtyPair::line_settings() const {
  const std::string answer = ask(master_, "line\n");
  if (answer == "hup") return std::nullopt;
  std::istringstream in(answer);
  std::string word;
  std::uint32_t baud = 0;
  int flags[6] = {};
  LineSettings line;
  in >> word >> baud >> line.data_bits;
  for (int& flag : flags) in >> flag;
  if (word != "line" || !in) fail("line: " + answer);
  if (baud != 0) line.baud_rate = baud;
  line.parity = flags[0];
  line.two_stop_bits = flags[1];
  line.xon = flags[2];
  line.xoff = flags[3];
  line.rts_cts = flags[4];
  line.raw = flags[5];
  return line;
}

void PtyPair::close_master() { expect_ok(ask(master_, "hangup\n"), "hangup"); }

SerialFolder::SerialFolder() : path_(L"\\\\.\\"), relay_(connect_to_relay("folder")) {}

SerialFolder::~SerialFolder() {
  // The relay removes this folder's links when the connection ends; the
  // registry's values are ours to remove (every folder's: on Windows there
  // is one device namespace, and one folder at a time uses it).
  HKEY map = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialMap, 0, KEY_ALL_ACCESS, &map) == ERROR_SUCCESS) {
    std::vector<std::wstring> ours;
    for (DWORD index = 0;; ++index) {
      wchar_t name[256];
      DWORD size = 256;
      if (RegEnumValueW(map, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      if (std::wstring_view(name).starts_with(L"\\Device\\MirelundTest")) ours.emplace_back(name);
    }
    for (const auto& name : ours) RegDeleteValueW(map, name.c_str());
    RegCloseKey(map);
  }
  closesocket(socket_of(relay_));
}

void SerialFolder::link(const std::string& port_name, const PtyPair& pty) const {
  expect_ok(ask(relay_, "link " + port_name + " " + pty.device().string() + "\n"), "link " + port_name);
  HKEY map = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialMap, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &map,
                      nullptr) != ERROR_SUCCESS) {
    fail("the registry's serial port map cannot be opened");
  }
  const std::wstring data(port_name.begin(), port_name.end());
  RegSetValueExW(map, registry_value_name(port_name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                 static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(map);
}

void SerialFolder::unlink(const std::string& port_name) const {
  expect_ok(ask(relay_, "unlink " + port_name + "\n"), "unlink " + port_name);
  HKEY map = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialMap, 0, KEY_SET_VALUE, &map) == ERROR_SUCCESS) {
    RegDeleteValueW(map, registry_value_name(port_name).c_str());
    RegCloseKey(map);
  }
}

}  // namespace testkit
