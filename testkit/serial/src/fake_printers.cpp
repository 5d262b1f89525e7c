// fake_printers: serial printers on pseudo-terminals, as a program, for tests
// that run outside C++ (the web interface's browser tests).
//
//   fake_printers DIR NAME...
//
// Makes one printer per NAME (a port name such as "COM1") whose terminal is
// linked as DIR/NAME, so a program that resolves port names in DIR prints to
// it. Each printer answers the status query DLE EOT 1 as an online printer.
// Prints {"ready":[NAME,...]} once the links exist, then a line
// {"port":NAME,"bytes":BASE64} for every run of bytes a printer receives. It
// ends, removing its links, when standard input ends.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testkit/serial.h"

namespace {

namespace fs = std::filesystem;

std::string base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63]};
  }
  if (i + 1 == bytes.size()) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
  }
  return out;
}

// A port name is one plain file name: it must not lead out of DIR.
bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

struct Printer {
  std::string name;
  fs::path link;
  std::unique_ptr<testkit::FakePrinter> device = std::make_unique<testkit::FakePrinter>();
  std::size_t reported = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: fake_printers DIR NAME...\n";
    return 2;
  }
  const fs::path dir = argv[1];
  std::vector<Printer> printers;
  std::string ready = "{\"ready\":[";
  for (int i = 2; i < argc; ++i) {
    const std::string name = argv[i];
    if (!is_plain_name(name)) {
      std::cerr << "fake_printers: not a port name: " << name << "\n";
      return 2;
    }
    Printer printer{name, dir / name};
    std::error_code ec;
    fs::remove(printer.link, ec);
    fs::create_symlink(printer.device->pty().device(), printer.link, ec);
    if (ec) {
      std::cerr << "fake_printers: cannot link " << printer.link << ": " << ec.message() << "\n";
      return 1;
    }
    ready += (i > 2 ? ",\"" : "\"") + name + "\"";
    printers.push_back(std::move(printer));
  }
  std::cout << ready << "]}" << std::endl;

  std::atomic<bool> input_open{true};
  std::thread input([&input_open] {
    for (std::string line; std::getline(std::cin, line);) {
    }
    input_open = false;
  });
  while (input_open) {
    for (auto& printer : printers) {
      const std::string received = printer.device->received();
      if (received.size() > printer.reported) {
        std::cout << "{\"port\":\"" << printer.name << "\",\"bytes\":\"" << base64(received.substr(printer.reported))
                  << "\"}" << std::endl;
        printer.reported = received.size();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  input.join();
  for (const auto& printer : printers) {
    std::error_code ec;
    fs::remove(printer.link, ec);
  }
  return 0;
}
