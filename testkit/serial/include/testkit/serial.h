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

class PtyPair {
 public:
  PtyPair();  // raw mode on both sides
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // The terminal side, e.g. /dev/pts/7.
  const std::filesystem::path& device() const { return device_; }
  int master_fd() const { return master_; }

  // Exactly `count` bytes, or fewer when `limit` passes first.
  std::string read_exact(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Everything that arrives until the line has been quiet for `quiet`.
  std::string read_until_quiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));
  void write(std::string_view bytes);
  // Hangs the line up. The terminal device disappears with it.
  void close_master();

 private:
  int master_ = -1;
  int slave_ = -1;  // held so that the line never hangs up between openers
  std::filesystem::path device_;
};

// A temporary folder of links named like ports, pointing at terminals.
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
