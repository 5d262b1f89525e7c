// Probing one port with a test page, and detecting printers on every port of
// the serial folder by their answer to the status query.
#include <string>

#include "detection.h"
#include "platform/process.h"
#include "station_test_support.h"

namespace hardware::printer::test {
namespace {

using Detection = Station;

// Picks the scan and detection lines out of the log, in their order, so that other printer
// messages do not disturb the comparison.
std::string scan_lines(const std::string& log) {
  std::string out;
  std::size_t at = 0;
  while ((at = log.find("[프린터] ", at)) != std::string::npos) {
    const std::size_t end = log.find('\n', at);
    // The extra character is the newline, which the expected texts contain too.
    const std::string line = log.substr(at, end - at + 1);
    if (line.find("스캔 중") != std::string::npos || line.find("감지 성공") != std::string::npos) out += line;
    at = end;
  }
  return out;
}

// The three ports cover the outcomes of a scan: COM1 opens but stays silent through all five
// speeds, COM3 answers at the second speed tried, and COM4 at the first.
TEST_F(Detection, FindsEachPrinterAtTheSpeedItAnswersAndKeepsOnlyThose) {
  testkit::PtyPair com1;  // a port without a printer
  testkit::FakePrinter com3({.baud_rate = 9600});
  testkit::FakePrinter com4;  // answers at any speed
  folder_.link("COM1", com1);
  folder_.link("COM3", com3.pty());
  folder_.link("COM4", com4.pty());
  // COM7 has no device in the folder and the switch is off, so the stored result shows both that
  // old entries go and that the switch survives.
  save_config(R"({"enabled":false,"printers":[{"port":"COM7","baud_rate":9600,"receipt":true}]})");

  // The answer says enabled although the saved switch is false; the file check at the end expects
  // false.
  EXPECT_EQ(call("auto_detect_printer"),
            R"({"ok":{"enabled":true,"connected":true,"printers":[)"
            R"({"port":"COM3","baud_rate":9600,"connected":true,"receipt":true,"cut_mode":"both","kitchen":false},)"
            R"({"port":"COM4","baud_rate":57600,"connected":true,"receipt":false,"cut_mode":"both","kitchen":true}],)"
            R"("error":null}})");
  // The log shows what the answer cannot: the order of the speeds, and that nothing more is asked
  // of a port once it has answered.
  EXPECT_EQ(scan_lines(home_.log()),
            "[프린터] 스캔 중: COM1 @ 57600bps\n"
            "[프린터] 스캔 중: COM1 @ 9600bps\n"
            "[프린터] 스캔 중: COM1 @ 115200bps\n"
            "[프린터] 스캔 중: COM1 @ 19200bps\n"
            "[프린터] 스캔 중: COM1 @ 38400bps\n"
            "[프린터] 스캔 중: COM3 @ 57600bps\n"
            "[프린터] 스캔 중: COM3 @ 9600bps\n"
            "[프린터] 감지 성공: COM3 @ 9600bps\n"
            "[프린터] 스캔 중: COM4 @ 57600bps\n"
            "[프린터] 감지 성공: COM4 @ 57600bps\n");
  // The switch and the layout stay; the printers configured before are gone.
  // One receipt printer and one kitchen printer are proposed.
  EXPECT_EQ(config_file(),
            stored(false, {entry({R"("baud_rate": 9600)", R"("kitchen": false)", R"("port": "COM3")", R"("receipt": true)"}),
                           entry({R"("baud_rate": 57600)", R"("kitchen": true)", R"("port": "COM4")", R"("receipt": false)"})}));
}

// The ports are asked in the order of their numbers: with printers on COM2,
// COM3 and COM10, COM2 is the first found and prints the receipts.
TEST_F(Detection, PortsAreAskedInTheOrderOfTheirNumbers) {
  // The ports are linked in reverse order, and sorting by name as text would put COM10 before
  // COM2, so neither order could pass by chance.
  testkit::FakePrinter com2, com3, com10;
  folder_.link("COM10", com10.pty());
  folder_.link("COM3", com3.pty());
  folder_.link("COM2", com2.pty());
  EXPECT_EQ(call("auto_detect_printer"),
            R"({"ok":{"enabled":true,"connected":true,"printers":[)"
            R"({"port":"COM2","baud_rate":57600,"connected":true,"receipt":true,"cut_mode":"both","kitchen":false},)"
            R"({"port":"COM3","baud_rate":57600,"connected":true,"receipt":false,"cut_mode":"both","kitchen":true},)"
            R"({"port":"COM10","baud_rate":57600,"connected":true,"receipt":false,"cut_mode":"both","kitchen":true}],)"
            R"("error":null}})");
}

TEST(PrinterRoles, FirstPrintsReceiptsEveryOtherKitchenTicketsNoneForASingleOne) {
  std::vector<PrinterEntry> one{{.port = "COM3", .baud_rate = 9600}};
  propose_printer_roles(one);
  // The flags must stay unset, which is not the same as false: a single printer with both flags
  // false would have been given a role.
  EXPECT_EQ(one[0].receipt, std::nullopt);
  EXPECT_EQ(one[0].kitchen, std::nullopt);
  // No printer found is left without a role, however many there are.
  std::vector<PrinterEntry> four{{.port = "COM1"}, {.port = "COM3"}, {.port = "COM4"}, {.port = "COM5"}};
  propose_printer_roles(four);
  // Each pair is the receipt flag, then the kitchen flag.
  const std::vector<std::pair<std::optional<bool>, std::optional<bool>>> roles = {
      {true, false}, {false, true}, {false, true}, {false, true}};
  for (std::size_t i = 0; i < four.size(); ++i) {
    SCOPED_TRACE(four[i].port);
    EXPECT_EQ(std::make_pair(four[i].receipt, four[i].kitchen), roles[i]);
  }
}

TEST_F(Detection, FindingNothingLeavesTheConfigurationAlone) {
  // Written without spaces, roles or a switch, unlike the form a save produces, so any rewrite of
  // the file would show in the last comparison.
  const std::string saved = R"({"printers":[{"port":"COM1","baud_rate":57600},{"port":"COM3","baud_rate":9600}]})";
  save_config(saved);
  // Both commands go into one invocation, so check_printer answers from the state the scan left in
  // memory. It still lists both old printers, unconnected because no port is linked. Having no
  // roles, they are reported as kitchen printers and not as receipt printers.
  EXPECT_EQ(invoke(R"({"cmd":"auto_detect_printer"})" "\n" R"({"cmd":"check_printer"})" "\n"),
            R"({"ok":{"enabled":true,"connected":false,"printers":[],)"
            R"("error":"프린터를 찾을 수 없습니다. COM 포트와 연결 상태를 확인해주세요."}})" "\n"
            R"({"ok":{"enabled":true,"connected":false,"printers":[)"
            R"({"port":"COM1","baud_rate":57600,"connected":false,"receipt":false,"cut_mode":"both","kitchen":true},)"
            R"({"port":"COM3","baud_rate":9600,"connected":false,"receipt":false,"cut_mode":"both","kitchen":true}],)"
            R"("error":"모든 프린터 연결 실패"}})" "\n");
  EXPECT_EQ(config_file(), saved);
}

TEST_F(Detection, ProbePrintsItsTestPageAtTheSpeedAskedAndCuts) {
  testkit::FakePrinter com3({.baud_rate = 9600});
  folder_.link("COM3", com3.pty());
  // A printer that hears another speed gets garbage, and the probe cannot tell.
  for (const char* baud : {"9600", "38400"}) {
    SCOPED_TRACE(baud);
    // The fake printer keeps everything it has received, so the second round must compare only
    // what follows this point.
    const std::size_t before = com3.received().size();
    // Both speeds must give the same success text, since the answer reports only that the bytes
    // were written and flushed.
    EXPECT_EQ(call("probe_printer", std::string(R"({"port":"COM3","baudRate":)") + baud + "}"),
              std::string(R"({"ok":"COM3@)") + baud + R"( 출력 성공"})");
    // The literals are split after "\x1b" because 'a' and 'E' are hex digits and would be read as
    // part of the escape. The zero bytes are added as characters because a string built from a
    // literal ends at its first zero.
    const std::string page = std::string("\x1b@\x1b" "a\x01\x1b" "E\x01\x1d!\x11" "PRINTER TEST\r\n\x1d!") + '\0' +
                             std::string("\x1b" "E") + '\0' + "\r\n\x1b" "E\x01\x1d!\x33" "COM3\r\n" + baud +
                             "\r\n\x1d!" + '\0' + "\x1b" "E" + '\0' +
                             "\r\n2026-03-14 09:26:53\r\n\r\n\r\n\r\n\x1dV\x01";
    // The bytes may reach the fake printer after the command has answered, so the test waits for
    // the full length before comparing.
    ASSERT_TRUE(com3.wait_for(before + page.size()));
    EXPECT_EQ(com3.received().substr(before), page);
  }
  // COM9 is not linked, so opening fails and that error is passed on as it is, without the "Write
  // error" prefix of a later failure.
  EXPECT_EQ(call("probe_printer", R"({"port":"COM9","baudRate":9600})"),
            R"({"err":"프린터 연결 실패 (COM9): )" + platform::os_error_text(testkit::kNoSuchPortError) + R"("})");
}

}  // namespace
}  // namespace hardware::printer::test
