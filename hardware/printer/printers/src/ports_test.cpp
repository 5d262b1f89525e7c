/*
 * Checks how settings texts are read, how ports are named, and what the status checks report and
 * do to cool-downs. The port tests link pseudo-terminals into a temporary device folder under COM
 * names; a name without a link plays the missing printer. Cool-downs run on a fake clock that
 * nobody advances here, so a remaining time is either the full 5000 ms or nothing, although the
 * status queries themselves wait in real time.
 */
#include "printers/ports.h"

#include <gtest/gtest.h>

#include "fake_print_clock.h"
#include "platform/process.h"
#include "printers/printer_commands.h"
#include "printers/targets.h"
#include "testkit/serial.h"

namespace {

using namespace hardware::printer;
using namespace std::chrono_literals;
using platform::FlowControl;

PrinterEntry printer(std::string port, std::uint32_t baud) {
  PrinterEntry p;
  p.port = std::move(port);
  p.baud_rate = baud;
  return p;
}

// The whole text must match after lower-casing. " none" with its leading space therefore falls
// through to software, as do "xon/xoff" and the empty text.
TEST(JobFlowControl, LowerCasedWholeTextsPickTheFlowControl) {
  struct Case {
    std::optional<std::string> text;
    FlowControl flow;
  } cases[] = {
      {"off", FlowControl::none},          {"NONE", FlowControl::none},          {"RTS_CTS", FlowControl::hardware},
      {"rtscts", FlowControl::hardware},   {"Hardware", FlowControl::hardware},  {"xon/xoff", FlowControl::software},
      {"Software", FlowControl::software}, {"", FlowControl::software},          {std::nullopt, FlowControl::software},
      {" none", FlowControl::software},
  };
  for (const auto& c : cases) EXPECT_EQ(job_flow_control(c.text), c.flow) << c.text.value_or("(absent)");
}

// "none" does not switch cutting off: like every unknown text it becomes "modern".
TEST(NormalizeCutMode, BothLegacyOrModern) {
  EXPECT_EQ(normalize_cut_mode(std::nullopt), "both");
  EXPECT_EQ(normalize_cut_mode("BOTH"), "both");
  EXPECT_EQ(normalize_cut_mode("LEGACY"), "legacy");
  EXPECT_EQ(normalize_cut_mode("none"), "modern");
  EXPECT_EQ(normalize_cut_mode(""), "modern");
}

TEST(SerialPortText, UsbPortsCarryTheirIds) {
  // The vendor id 0x403 has three hex digits and must be padded to 0403.
  EXPECT_EQ(serial_port_text({"COM5", platform::SerialPortKind::usb, 0x403, 0x6001}), "COM5 (USB VID:0403 PID:6001)");
  EXPECT_EQ(serial_port_text({"COM1", platform::SerialPortKind::pci, 0, 0}), "COM1");
  EXPECT_EQ(serial_port_text({"rfcomm0", platform::SerialPortKind::bluetooth, 0, 0}), "rfcomm0");
}

// The order of the members matters: dir_ takes its path from folder_, and cooldowns_ is built from
// clock_.
class PrinterPorts : public ::testing::Test {
 protected:
  testkit::SerialFolder folder_;
  SerialDeviceDir dir_{folder_.path()};
  FakePrintClock clock_;
  CooldownTable cooldowns_{clock_};
};

TEST_F(PrinterPorts, OpenFailuresNameThePortAsGiven) {
  const std::string missing = platform::os_error_text(testkit::kNoSuchPortError);
  // The lower-case name must appear unchanged in the message.
  EXPECT_EQ(open_printer_port(dir_, "com9", 9600).error(), "프린터 연결 실패 (com9): " + missing);
  auto entry = printer("COM7", 9600);
  EXPECT_EQ(open_job_port(dir_, entry).error(), "프린터 연결 실패 (COM7): " + missing);
}

TEST_F(PrinterPorts, StatusChecksReportReachablePrintersAndClearTheirCooldown) {
  testkit::FakePrinter answering;
  // A bare pseudo-terminal can be opened but nothing answers on it, which is what separates the
  // two kinds of status check below.
  testkit::PtyPair silent;
  folder_.link("COM1", answering.pty());
  folder_.link("COM3", silent);
  auto com1 = printer("COM1", 57600);
  com1.receipt = true;
  com1.cut_mode = "Legacy";
  auto com3 = printer("COM3", 9600);
  com3.kitchen = false;
  const std::vector<PrinterEntry> printers = {com1, com3, printer("COM4", 9600)};
  // All three start cooled down, so the checks afterwards show exactly which ones a status check
  // has released.
  for (const auto& p : printers) cooldowns_.start(printer_label(p));

  const auto opened = printer_port_status(dir_, printers, cooldowns_);
  ASSERT_EQ(opened.size(), 3u);
  // The saved "Legacy" comes out in lower case, and the unset flow and drain settings do not
  // appear in the JSON at all.
  EXPECT_EQ(commands::record_json_text(opened[0]),
            R"({"port":"COM1","baud_rate":57600,"connected":true,"receipt":true,"cut_mode":"legacy","kitchen":true})");
  EXPECT_EQ(commands::record_json_text(opened[1]),
            R"({"port":"COM3","baud_rate":9600,"connected":true,"receipt":false,"cut_mode":"both","kitchen":false})");
  EXPECT_FALSE(opened[2].connected);
  EXPECT_EQ(cooldowns_.remaining("COM1@57600"), std::nullopt);
  EXPECT_EQ(cooldowns_.remaining("COM3@9600"), std::nullopt);
  // COM4 has no link, so it could not be opened and its cool-down must stay.
  EXPECT_EQ(cooldowns_.remaining("COM4@9600"), 5000ms);

  // The first check released COM3, so its cool-down is started again to show that a mere open is
  // not enough for the probing check.
  cooldowns_.start("COM3@9600");
  const auto started = std::chrono::steady_clock::now();
  const auto probed = printer_port_status_probed(dir_, printers, cooldowns_);
  // 100 ms of pause plus the 500 ms read time-out.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 600ms);  // the silent printer's wait
  EXPECT_TRUE(probed[0].connected);
  EXPECT_FALSE(probed[1].connected);
  EXPECT_FALSE(probed[2].connected);
  EXPECT_EQ(cooldowns_.remaining("COM3@9600"), 5000ms);
  // One query although the port was opened twice: the plain check must not send anything to the
  // printer.
  EXPECT_EQ(answering.received(), "\x10\x04\x01");

  const auto detected = detected_port_status(printers);
  // COM4 counts as connected here although it cannot be opened, because this function takes the
  // list on trust.
  EXPECT_TRUE(detected[2].connected);
}

// Guards against testing the answer's value instead of its arrival, which would take a zero byte
// for silence.
TEST_F(PrinterPorts, AnyAnswerByteCountsEvenZero) {
  testkit::FakePrinter printer_zero({.status_answer = '\0', .hang_up_after = std::nullopt});
  folder_.link("COM1", printer_zero.pty());
  auto port = open_printer_port(dir_, "COM1", 9600);
  ASSERT_TRUE(port);
  // Under a loaded Wine the relayed answer can miss one query's wait; the
  // zero byte, once read, must count as an answer.
  bool answered = false;
  for (int attempt = 0; attempt < 3 && !answered; ++attempt) answered = query_printer_status(*port);
  EXPECT_TRUE(answered);
}

// Goes through the overall answer for some, none and no printers, and for printing switched off.
TEST_F(PrinterPorts, CheckPrinterOpensEachPortOnlyWhenPrintingIsOn) {
  testkit::PtyPair com1;
  folder_.link("COM1", com1);
  PrinterConfigState state;
  state.config.printers = {printer("COM1", 57600), printer("COM3", 9600)};
  // One reachable printer is enough for the overall "connected" to be true and the error to stay
  // null.
  EXPECT_EQ(commands::record_json_text(check_printer(state, dir_, cooldowns_)),
            R"({"enabled":true,"connected":true,"printers":[)"
            R"({"port":"COM1","baud_rate":57600,"connected":true,"receipt":false,"cut_mode":"both","kitchen":true},)"
            R"({"port":"COM3","baud_rate":9600,"connected":false,"receipt":false,"cut_mode":"both","kitchen":true}],)"
            R"("error":null})");

  state.config.printers = {printer("COM3", 9600)};
  EXPECT_EQ(commands::record_json_text(check_printer(state, dir_, cooldowns_)),
            R"({"enabled":true,"connected":false,"printers":[{"port":"COM3","baud_rate":9600,"connected":false,)"
            R"("receipt":false,"cut_mode":"both","kitchen":true}],"error":"모든 프린터 연결 실패"})");
  // An enabled but empty printer list gives the same error as a list where every open failed.
  state.config.printers.clear();
  EXPECT_EQ(commands::record_json_text(check_printer(state, dir_, cooldowns_)),
            R"({"enabled":true,"connected":false,"printers":[],"error":"모든 프린터 연결 실패"})");

  // Printing off: no port is opened, so a reachable printer keeps its cool-down.
  state.config.enabled = false;
  state.config.printers = {printer("COM1", 57600)};
  cooldowns_.start("COM1@57600");
  // Switched off is not an error: the printer list is empty although one is configured, and the
  // error stays null.
  EXPECT_EQ(commands::record_json_text(check_printer(state, dir_, cooldowns_)),
            R"({"enabled":false,"connected":false,"printers":[],"error":null})");
  EXPECT_EQ(cooldowns_.remaining("COM1@57600"), 5000ms);
}

}  // namespace
