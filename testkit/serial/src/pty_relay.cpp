// pty_relay: pseudo-terminal printers for the serial tests of the Windows
// builds, which run under Wine and cannot make a pseudo-terminal themselves.
//
//   pty_relay DOSDEVICES_DIR
//
// Listens on a loopback port and prints it as the first line of standard
// output; ends, removing its links, when standard input ends. At the start
// it removes the prefix's own COMn links: Wine maps the machine's serial
// ports there, and a test would open them as printers.
//
// Each connection is one session, named by its first line:
// - "pty": makes a pseudo-terminal and answers "device PATH"; then
//     "read WAIT_MS MOST"  -> "data N" and N bytes, or "hup" once hung up
//                             (bytes are read only when asked for, so a
//                             terminal nobody reads stalls its writer);
//     "write N" + N bytes  -> "ok";
//     "line"               -> "line BAUD DATA_BITS PARITY TWO_STOP_BITS XON
//                             XOFF RTS_CTS RAW" (BAUD 0: not a known speed),
//                             or "hup";
//     "hangup"             -> "ok".
//   The terminal is closed when the connection ends.
// - "folder": "link NAME DEVICE" and "unlink NAME" -> "ok" or "error TEXT",
//   for the link DOSDEVICES_DIR/name (lower case: Wine looks device names up
//   so) to a pseudo-terminal DEVICE; the session's links go when it ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testkit/serial.h"

namespace {

namespace fs = std::filesystem;

fs::path g_devices;
std::mutex g_links_mutex;
std::set<fs::path> g_links;  // every link made and not yet removed

class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  ~Connection() { ::close(fd_); }

  bool read_line(std::string& line) {
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      if (!fill()) return false;
    }
  }
  bool read_bytes(std::size_t count, std::string& bytes) {
    while (buffer_.size() < count) {
      if (!fill()) return false;
    }
    bytes = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return true;
  }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  bool fill() {
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  std::string buffer_;
};

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

std::optional<std::size_t> number(const std::string& text) {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void serve_pty(Connection& peer) {
  testkit::PtyPair pty;
  if (!peer.send("device " + pty.device().string() + "\n")) return;
  for (std::string line; peer.read_line(line);) {
    const auto w = words(line);
    std::string answer;
    if (w.size() == 3 && w[0] == "read" && number(w[1]) && number(w[2])) {
      const auto bytes = pty.read_some(std::chrono::milliseconds(*number(w[1])), std::max<std::size_t>(1, *number(w[2])));
      answer = bytes ? "data " + std::to_string(bytes->size()) + "\n" + *bytes : "hup\n";
    } else if (w.size() == 2 && w[0] == "write" && number(w[1]) && *number(w[1]) <= (64u << 20)) {
      std::string bytes;
      if (!peer.read_bytes(*number(w[1]), bytes)) return;
      try {
        pty.write(bytes);
        answer = "ok\n";
      } catch (const std::exception& e) {
        answer = std::string("error ") + e.what() + "\n";
      }
    } else if (w.size() == 1 && w[0] == "line") {
      const auto settings = pty.line_settings();
      if (!settings) {
        answer = "hup\n";
      } else {
        auto flag = [](bool on) { return on ? " 1" : " 0"; };
        answer = "line " + std::to_string(settings->baud_rate.value_or(0)) + " " + std::to_string(settings->data_bits) +
                 flag(settings->parity) + flag(settings->two_stop_bits) + flag(settings->xon) + flag(settings->xoff) +
                 flag(settings->rts_cts) + flag(settings->raw) + "\n";
      }
    } else if (w.size() == 1 && w[0] == "hangup") {
      pty.close_master();
      answer = "ok\n";
    } else {
      answer = "error unknown request: " + line + "\n";
    }
    if (!peer.send(answer)) return;
  }
}

// The link of a port name, or none for a name that is not one plain name.
std::optional<fs::path> link_of(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return g_devices / lower;
}

void remove_link(const fs::path& link) {
  std::error_code ec;
  fs::remove(link, ec);
  std::lock_guard lock(g_links_mutex);
  g_links.erase(link);
}

void serve_folder(Connection& peer) {
  std::set<fs::path> made;
  for (std::string line; peer.read_line(line);) {
    const auto w = words(line);
    const auto link = w.size() >= 2 ? link_of(w[1]) : std::nullopt;
    std::string answer = "ok\n";
    if (w.size() == 3 && w[0] == "link" && link && w[2].starts_with("/dev/pts/")) {
      remove_link(*link);
      std::error_code ec;
      fs::create_symlink(w[2], *link, ec);
      if (ec) {
        answer = "error " + ec.message() + "\n";
      } else {
        std::lock_guard lock(g_links_mutex);
        g_links.insert(*link);
        made.insert(*link);
      }
    } else if (w.size() == 2 && w[0] == "unlink" && link) {
      remove_link(*link);
      made.erase(*link);
    } else {
      answer = "error bad request: " + line + "\n";
    }
    if (!peer.send(answer)) break;
  }
  for (const auto& link : made) remove_link(link);
}

void serve(int fd) {
  Connection peer(fd);
  std::string kind;
  if (!peer.read_line(kind)) return;
  try {
    if (kind == "pty") serve_pty(peer);
    if (kind == "folder") serve_folder(peer);
  } catch (const std::exception& e) {
    std::cerr << "pty_relay: " << e.what() << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: pty_relay DOSDEVICES_DIR\n";
    return 2;
  }
  g_devices = argv[1];
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(g_devices, ec)) {
    if (std::regex_match(entry.path().filename().string(), std::regex("com[0-9]+"))) fs::remove(entry.path(), ec);
  }

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::perror("pty_relay: listen");
    return 1;
  }
  std::cout << ntohs(address.sin_port) << std::endl;

  for (;;) {
    pollfd watched[2] = {{listener, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) continue;
    if (watched[1].revents) {
      char chunk[256];
      if (::read(STDIN_FILENO, chunk, sizeof chunk) <= 0) break;
    }
    if (watched[0].revents & POLLIN) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) std::thread(serve, fd).detach();
    }
  }
  std::lock_guard lock(g_links_mutex);
  for (const auto& link : g_links) fs::remove(link, ec);
  std::_Exit(0);
}
