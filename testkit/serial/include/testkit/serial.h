#pragma once
// Pseudo-terminals standing in for serial printers. The program under test
// opens the terminal side through a link in a SerialFolder, by a port name
// such as "COM3"; the test holds the other side and sees the exact bytes.
//
// - a PtyPair that nobody reads stalls the writer once its buffer is full;
// - close_master() hangs the line up: writes fail, opening fails;
// - a name with no link in the folder fails to open;
// - a FakePrinter reads everything and answers the status query DLE EOT 1,
//   at any line speed or only at its own.
//
// On Windows (the builds run under Wine) a program cannot make a
// pseudo-terminal: pty_relay, a Linux program of this folder, makes them and
// keeps their other side, and the test reaches it over a loopback connection
// whose address is in MIRELUND_PTY_RELAY. The folder is then Wine's device
// namespace "\\.\": a link is a device COMn of the Wine prefix (and a value
// of the registry's SERIALCOMM map), so the suites that link ports share the
// prefix and must never run at the same time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace testkit {

// The codes of the system's messages (platform::os_error_text) about a port.
#ifdef _WIN32
inline constexpr int kNoSuchPortError = 2;  // ERROR_FILE_NOT_FOUND
inline constexpr int kPortBusyError = 5;    // ERROR_ACCESS_DENIED, as for a port that another program holds
inline constexpr int kHungUpError = 21;     // ERROR_NOT_READY: Wine's word for the terminal's EIO
// A port named by its device path; COM10 and above are reached only so.
inline constexpr const char* kDevicePortName = "COM12";
#else
inline constexpr int kNoSuchPortError = 2;  // ENOENT
inline constexpr int kPortBusyError = 16;   // EBUSY
inline constexpr int kHungUpError = 5;      // EIO
inline constexpr const char* kDevicePortName = "ttyUSB0";
#endif

// The line settings the program has made, as the terminal has them.
struct LineSettings {
  std::optional<std::uint32_t> baud_rate;  // none: a speed not in the table
  int data_bits = 0;
  bool parity = false;
  bool two_stop_bits = false;
  bool xon = false;   // output stops on XOFF
  bool xoff = false;  // input sends XOFF when full
  bool rts_cts = false;
  bool raw = false;  // no line editing, no echo, no output processing
};

class PtyPair {
 public:
  PtyPair();  // raw mode on both sides
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // The terminal side, e.g. /dev/pts/7 (on Windows: on the relay's system).
  const std::filesystem::path& device() const { return device_; }

  // What arrives within `wait`, at most `most` bytes: empty when nothing
  // did, none once the line is hung up.
  std::optional<std::string> read_some(std::chrono::milliseconds wait, std::size_t most = 65536);
  // Exactly `count` bytes, or fewer when `limit` passes first.
  std::string read_exact(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Everything that arrives until the line has been quiet for `quiet`.
  std::string read_until_quiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));
  void write(std::string_view bytes);
  // None once the line is hung up.
  std::optional<LineSettings> line_settings() const;
  // Hangs the line up. The terminal device disappears with it.
  void close_master();

 private:
  // The master side's descriptor; on Windows the socket to the relay, which
  // holds the master side there (one thread at a time uses it).
  std::intptr_t master_ = -1;
  std::intptr_t slave_ = -1;  // held so that the line never hangs up between openers
  std::filesystem::path device_;
};

// A temporary folder of links named like ports, pointing at terminals (on
// Windows the device namespace "\\.\", see above).
class SerialFolder {
 public:
  SerialFolder();
  ~SerialFolder();
  SerialFolder(const SerialFolder&) = delete;
  SerialFolder& operator=(const SerialFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void link(const std::string& port_name, const PtyPair& pty) const;
  void unlink(const std::string& port_name) const;

 private:
  std::filesystem::path path_;
  std::intptr_t relay_ = -1;  // Windows: the connection that holds the links
};

// A printer on a pseudo-terminal: a thread reads every byte the program
// sends; after DLE EOT 1 it answers `status_answer` when one is set, and
// with `baud_rate` set only while the line runs at that speed (a printer
// hears nothing but noise at another). With `hang_up_after` set, it hangs up
// once that many bytes have arrived.
class FakePrinter {
 public:
  struct Behaviour {
    std::optional<char> status_answer = '\x12';
    std::optional<std::size_t> hang_up_after{};
    std::optional<std::uint32_t> baud_rate{};
  };
  FakePrinter() : FakePrinter(Behaviour{}) {}
  explicit FakePrinter(Behaviour behaviour);
  ~FakePrinter();

  const PtyPair& pty() const { return pty_; }
  std::string received() const;
  // Waits until at least `count` bytes have arrived; false when `limit` passes.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  void run();
  Behaviour behaviour_;
  PtyPair pty_;
  mutable std::mutex mutex_;
  std::string received_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace testkit
