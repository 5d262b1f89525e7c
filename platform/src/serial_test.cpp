// The serial layer against pseudo-terminals, on Linux and (with the
// terminals on Wine's side, testkit/serial.h) on Windows. The cases on the
// Linux folder rules and sysfs run on Linux only (platform/CMakeLists.txt);
// the terminal's own flags are checked in posix/serial_posix_test.cpp.
#include "platform/serial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/files.h"
#include "platform/process.h"
#include "testkit/serial.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FlowControl;
using platform::SerialPort;
using platform::SerialSettings;

// COM3 is linked in the folder and keeps its own name. COM1 has no entry there, so COM n becomes
// ttyS(n-1), in either letter case: COM1 gives ttyS0 and com12 gives ttyS11. COM0 has no number
// below it to map to and COMx has no number at all, so both stay as they are.
TEST(SerialPortNames, ResolveInTheFolderOrAsADevicePath) {
  testkit::SerialFolder folder;
  testkit::PtyPair pty;
  folder.link("COM3", pty);
  const fs::path dir = folder.path();
  struct Case {
    const char* name;
    const char* resolved;  // nullptr: refused
  } cases[] = {
      {"COM3", "COM3"},   {"COM1", "ttyS0"},  {"com12", "ttyS11"}, {"COM0", "COM0"},
      {"COMx", "COMx"},   {"ttyUSB0", "ttyUSB0"}, {"", nullptr},   {"a/b", nullptr},
      {"../COM3", nullptr}, {"..", nullptr},  {"dev/ttyUSB0", nullptr},
      // A device path stands as it is (dir / "/x" is "/x"); ".." stays refused in it too.
      {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"/dev/ttyS0", "/dev/ttyS0"}, {"/dev/../etc/passwd", nullptr},
  };
  for (const auto& c : cases) {
    const auto path = platform::resolve_serial_port(dir, c.name);
    if (c.resolved) {
      ASSERT_TRUE(path) << c.name;
      EXPECT_EQ(path.value(), dir / c.resolved) << c.name;
    } else {
      EXPECT_FALSE(path) << c.name;
    }
  }
}

TEST(SerialPort, CarriesEveryByteUnchangedBothWays) {
  testkit::SerialFolder folder;
  testkit::PtyPair pty;
  folder.link("COM3", pty);
  auto port = SerialPort::open(folder.path(), "COM3", {9600, FlowControl::none, 1000ms});
  ASSERT_TRUE(port) << port.error();
  // All 256 byte values in order: a terminal that translates line ends, acts on control characters
  // or strips the eighth bit would change or swallow some of them, and the comparison would show
  // it.
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
  ASSERT_TRUE(port->write_all(all_bytes));
  ASSERT_TRUE(port->flush());
  EXPECT_EQ(pty.read_exact(256), all_bytes);

  // The way back carries the bytes most easily lost: CR may be turned into LF, and 0x11 is XON,
  // which software flow control would take out of the data.
  pty.write("\r\n\x11");
  EXPECT_EQ(port->read_exact(3).value(), "\r\n\x11");
  // The three bytes are used up, so the next read can only time out; the shorter limit spares the
  // test the 1000 ms given at the opening.
  port->set_timeout(100ms);
  EXPECT_EQ(port->read_exact(1).error(), "Operation timed out");
}

TEST(SerialPort, SetsEightNoneOneAndTheAskedFlowControl) {
  testkit::SerialFolder folder;
  testkit::PtyPair pty;
  folder.link("COM1", pty);
  struct Case {
    FlowControl flow;
    bool xon_xoff;
    bool rts_cts;
  } cases[] = {{FlowControl::none, false, false}, {FlowControl::software, true, false}, {FlowControl::hardware, false, true}};
  // The port of one round is destroyed at the end of the loop body, before the next round opens
  // COM1 again; a port kept across rounds would make that open fail as busy.
  for (const auto& c : cases) {
    auto port = SerialPort::open(folder.path(), "COM1", {19200, c.flow, 3000ms});
    ASSERT_TRUE(port) << port.error();
    // The settings are asked of the pseudo-terminal while the port is open, so they show what
    // reached the line and not what the port object believes.
    const auto line = pty.line_settings();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->data_bits, 8);
    EXPECT_FALSE(line->parity);
    EXPECT_FALSE(line->two_stop_bits);
    EXPECT_EQ(line->baud_rate, 19200u);
    EXPECT_EQ(line->xon, c.xon_xoff);
    EXPECT_EQ(line->xoff, c.xon_xoff);
    EXPECT_EQ(line->rts_cts, c.rts_cts);
    EXPECT_TRUE(line->raw);
  }
}

TEST(SerialPort, HasOneOpenerAtATime) {
  testkit::SerialFolder folder;
  testkit::PtyPair pty;
  folder.link("COM3", pty);
  {
    // The block bounds the life of the first port: its destructor has to give the claim back
    // before the open below the block.
    auto first = SerialPort::open(folder.path(), "COM3", {});
    ASSERT_TRUE(first) << first.error();
    const auto second = SerialPort::open(folder.path(), "COM3", {});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), platform::os_error_text(testkit::kPortBusyError));
    // The opener that lost leaves the holder's claim alone.
    EXPECT_FALSE(SerialPort::open(folder.path(), "COM3", {}));
  }
  // Succeeds only if the first port released its claim at the end of the block and the refused
  // attempts left none behind.
  EXPECT_TRUE(SerialPort::open(folder.path(), "COM3", {}));
}

TEST(SerialPort, RefusesAMissingPortABadNameAndSpeedZero) {
  testkit::SerialFolder folder;
  testkit::PtyPair pty;
  folder.link("COM1", pty);
  // Without an entry COM9 stands for ttyS8, which the folder lacks too, so the text is the
  // system's own; the two refusals below have fixed texts of the serial layer.
  EXPECT_EQ(SerialPort::open(folder.path(), "COM9", {}).error(), platform::os_error_text(testkit::kNoSuchPortError));
  EXPECT_EQ(SerialPort::open(folder.path(), "../COM1", {}).error(), "invalid serial port name");
  // COM1 is linked and its name is good, which leaves the speed as the one reason to refuse.
  EXPECT_EQ(SerialPort::open(folder.path(), "COM1", {0, FlowControl::none, 3000ms}).error(), "unsupported baud rate 0");
}

TEST(SerialPort, RefusesWhatIsNotATerminalWithoutTouchingIt) {
  testkit::SerialFolder folder;
  // Three kinds of entry that are no terminal: a regular file whose contents can be compared
  // afterwards, a folder, and a link to a character device. All must give the same text, not
  // whatever error the system has for each kind.
  ASSERT_TRUE(platform::write_file_atomically(folder.path() / "COM5", "keep"));
  fs::create_directory(folder.path() / "COM6");
  fs::create_symlink("/dev/null", folder.path() / "COM7");
  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"COM5", "not a serial device"},
      {"COM6", "not a serial device"},
      {"COM7", "not a serial device"},
  };
  for (const auto& c : cases) {
    const auto port = SerialPort::open(folder.path(), c.name, {});
    ASSERT_FALSE(port) << c.name;
    EXPECT_EQ(port.error(), c.error) << c.name;
  }
  // An open that truncated the file, or sent settings or data to it before checking its kind,
  // would show here.
  EXPECT_EQ(platform::read_file(folder.path() / "COM5").value(), "keep");
}

TEST(SerialPort, AStalledPrinterEndsTheWriteAfterTheTimeOut) {
  testkit::SerialFolder folder;
  testkit::PtyPair pty;  // nobody reads it
  folder.link("COM3", pty);
  auto port = SerialPort::open(folder.path(), "COM3", {115200, FlowControl::none, 200ms});
  ASSERT_TRUE(port);
  const auto started = std::chrono::steady_clock::now();
  // 1 << 20 is 1,048,576 bytes, far more than a pseudo-terminal buffers, so the write has to
  // stall; a short text would fit in the buffer and succeed with nobody reading.
  const auto written = port->write_all(std::string(1 << 20, 'x'));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Operation timed out");
  // Only a lower bound, as a busy machine may take longer. It shows that the write waited out its
  // limit instead of failing at the first full buffer.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
}

TEST(SerialPort, AHungUpLineFailsTheWriteAndTheNextOpen) {
  testkit::SerialFolder folder;
  testkit::FakePrinter printer({.status_answer = std::nullopt, .hang_up_after = 1});
  folder.link("COM3", printer.pty());
  auto port = SerialPort::open(folder.path(), "COM3", {115200, FlowControl::none, 3000ms});
  ASSERT_TRUE(port);
  // The text is large enough that the line drops while it is still under way, so the write must
  // report the hang-up at once and not wait for the 3000 ms to pass.
  const auto written = port->write_all(std::string(1 << 20, 'x'));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), platform::os_error_text(testkit::kHungUpError));
  port = SerialPort::open(folder.path(), "COM3", {});
  EXPECT_FALSE(port);
}

TEST(SerialPortList, NamesUsbPciAndOtherPortsFromSysfs) {
  testkit::SerialFolder root;  // only a temporary folder here
  const fs::path sys = root.path();
  // Makes a device folder the way sysfs shows it: the subsystem is a link, and the last part of
  // its target names the bus.
  auto device = [&](const fs::path& dir, const char* subsystem) {
    fs::create_directories(dir);
    fs::create_directories(sys / "bus" / subsystem);
    fs::create_symlink(sys / "bus" / subsystem, dir / "subsystem");
  };
  // The line end is part of what sysfs attribute files hold, so the listing has to read "0403"
  // with a newline behind it.
  auto write = [](const fs::path& file, const char* text) { std::ofstream(file) << text << "\n"; };
  auto tty = [&](const char* name, const fs::path& dev, const char* type = nullptr) {
    const fs::path entry = sys / "class" / "tty" / name;
    fs::create_directories(entry);
    if (!dev.empty()) fs::create_symlink(dev, entry / "device");
    if (type) write(entry / "type", type);
  };
  // The USB port lies two levels below the folder with the ids: ttyUSB0, then the interface
  // 1-1:1.0, then the device 1-1. The whole chain lies under pci0, so the search upwards has to
  // settle on usb before it meets the pci subsystem further up.
  const fs::path usb_device = sys / "devices" / "pci0" / "usb1" / "1-1";
  device(sys / "devices" / "pci0", "pci");
  device(usb_device, "usb");
  write(usb_device / "idVendor", "0403");
  write(usb_device / "idProduct", "6001");
  device(usb_device / "1-1:1.0", "usb");
  device(usb_device / "1-1:1.0" / "ttyUSB0", "usb-serial");
  device(sys / "devices" / "pci0" / "0000:00:16.3", "pci");
  // Neither these folders nor the ones above them have a usb or pci subsystem, so ttyS0 must come
  // out as other.
  device(sys / "devices" / "platform" / "serial8250" / "port0", "serial-base");
  device(sys / "devices" / "platform" / "serial8250" / "port1", "serial-base");
  tty("ttyUSB0", usb_device / "1-1:1.0" / "ttyUSB0");
  tty("ttyS4", sys / "devices" / "pci0" / "0000:00:16.3", "4");
  tty("ttyS0", sys / "devices" / "platform" / "serial8250" / "port0", "4");
  tty("ttyS1", sys / "devices" / "platform" / "serial8250" / "port1", "0");
  tty("tty0", {});

  const auto ports = platform::list_serial_ports(sys / "class" / "tty");
  ASSERT_TRUE(ports);
  // Five entries give three ports: ttyS1 differs from ttyS0 only in its type 0 and drops out, and
  // tty0 drops out because it has no device link.
  ASSERT_EQ(ports->size(), 3u);
  EXPECT_EQ((*ports)[0].name, "ttyS0");
  EXPECT_EQ((*ports)[0].kind, platform::SerialPortKind::other);
  EXPECT_EQ((*ports)[1].name, "ttyS4");
  EXPECT_EQ((*ports)[1].kind, platform::SerialPortKind::pci);
  EXPECT_EQ((*ports)[2].name, "ttyUSB0");
  EXPECT_EQ((*ports)[2].kind, platform::SerialPortKind::usb);
  // The ids are read as hexadecimal: the text 0403 is 1027, not 403.
  EXPECT_EQ((*ports)[2].usb_vendor_id, 0x0403);
  EXPECT_EQ((*ports)[2].usb_product_id, 0x6001);
  EXPECT_FALSE(platform::list_serial_ports(sys / "missing"));
}

// Ports come in the order of their numbers, so that COM10 is not taken for
// the first port before COM2.
TEST(SerialPortOrder, PortsComeInTheOrderOfTheirNumbers) {
  std::vector<std::string> names = {"COM10", "ttyS10", "COM3", "ttyUSB0", "COM2", "ttyS2", "COM", "COM02", "ttyS0"};
  // The text before the number decides first, then the number, so 2 comes before 3 and 10, and COM
  // without a number leads. COM02 and COM2 have equal numbers, and std::sort keeps no order among
  // equals, so the comparison itself has to rank them.
  std::sort(names.begin(), names.end(), platform::port_name_before);
  EXPECT_EQ(names, (std::vector<std::string>{"COM", "COM02", "COM2", "COM3", "COM10", "ttyS0", "ttyS2", "ttyS10",
                                             "ttyUSB0"}));
}

TEST(SerialPortList, AFolderOtherThanDevListsItsDevicesByName) {
  testkit::SerialFolder folder;
  testkit::PtyPair com10, com3, com1;
  folder.link("COM10", com10);
  folder.link("COM3", com3);
  folder.link("COM1", com1);
  // Two entries that must not be listed: a regular file, and a link named like a port whose target
  // does not exist.
  std::ofstream(folder.path() / "notes.txt") << "not a port";
  fs::create_symlink(folder.path() / "gone", folder.path() / "COM9");

  const auto ports = platform::list_serial_ports_in(folder.path());
  ASSERT_TRUE(ports);
  ASSERT_EQ(ports->size(), 3u);
  EXPECT_EQ((*ports)[0].name, "COM1");
  EXPECT_EQ((*ports)[1].name, "COM3");
  EXPECT_EQ((*ports)[1].kind, platform::SerialPortKind::other);
  EXPECT_EQ((*ports)[2].name, "COM10");
  // A missing folder is an error, not an empty list.
  EXPECT_FALSE(platform::list_serial_ports_in(folder.path() / "missing"));
}

}  // namespace
