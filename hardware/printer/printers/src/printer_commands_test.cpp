// The module's commands as the web interface meets them, through the command
// runner with its serial folder and application folders pointed at a test.
#include "printers/printer_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/files.h"
#include "testkit/runner_home.h"
#include "testkit/serial.h"

namespace {

// Each test gets its own home and serial folder. The folder outlives a single invoke(), so a test
// can link devices between two calls and see the difference.
class PrinterCommands : public ::testing::Test {
 protected:
  // Takes one JSON command per line and returns one answer per line. The fixed time makes the
  // trace stamps predictable.
  std::string invoke(const std::string& lines) {
    return home_.invoke(lines, {"--serial-dir", folder_.path().string(), "--now", "2026-03-14T00:26:53.5Z"});
  }

  testkit::RunnerHome home_;
  testkit::SerialFolder folder_;
};

// COM4 is linked to a pseudo terminal and COM5 to nothing, so one connected printer is enough for
// a null error. COM5 also shows what omitted settings become: cut_mode both, receipt false,
// kitchen true.
TEST_F(PrinterCommands, CheckPrinterUsesTheSavedConfigurationAndTheSerialFolder) {
  testkit::PtyPair com4;
  folder_.link("COM4", com4);
  std::ofstream(home_.config_dir() / "printer_config.json")
      << R"({"printers":[{"port":"COM4","baud_rate":19200,"cut_mode":"legacy"},{"port":"COM5","baud_rate":9600}]})";
  EXPECT_EQ(invoke(R"({"cmd":"check_printer"})" "\n"),
            R"({"ok":{"enabled":true,"connected":true,"printers":[)"
            R"({"port":"COM4","baud_rate":19200,"connected":true,"receipt":false,"cut_mode":"legacy","kitchen":true},)"
            R"({"port":"COM5","baud_rate":9600,"connected":false,"receipt":false,"cut_mode":"both","kitchen":true}],)"
            R"("error":null}})" "\n");
}

// A null record is valid and is stored under value, while a missing record key is refused before
// anything is appended. Three commands therefore leave two lines in the trace.
TEST_F(PrinterCommands, AppendPrintTraceAlwaysAnswersNull) {
  EXPECT_EQ(invoke(R"({"cmd":"append_print_trace","args":{"record":{"event":"queued"}}})" "\n"
                   R"({"cmd":"append_print_trace","args":{"record":null}})" "\n"
                   R"({"cmd":"append_print_trace","args":{}})" "\n"),
            "{\"ok\":null}\n{\"ok\":null}\n"
            "{\"err\":\"invalid args `record` for command `append_print_trace`: command append_print_trace missing "
            "required key record\"}\n");
  EXPECT_EQ(platform::read_file(home_.data_dir() / "kitchen_print_trace.jsonl").value(),
            "{\"event\":\"queued\",\"logged_at\":\"2026-03-14T09:26:53.500+09:00\"}\n"
            "{\"logged_at\":\"2026-03-14T09:26:53.500+09:00\",\"value\":null}\n");
}

TEST_F(PrinterCommands, ListSerialPortsAnswersTheDevicesOfTheSerialFolder) {
  EXPECT_EQ(invoke(R"({"cmd":"list_serial_ports"})" "\n"), "{\"ok\":[]}\n");
  // Linked as COM3 then COM1, but expected as COM1 then COM3: the answer does not follow the order
  // of linking.
  testkit::PtyPair com3, com1;
  folder_.link("COM3", com3);
  folder_.link("COM1", com1);
  EXPECT_EQ(invoke(R"({"cmd":"list_serial_ports"})" "\n"), "{\"ok\":[\"COM1\",\"COM3\"]}\n");
}

}  // namespace
