// The configuration commands as the settings screen and the start-up meet
// them: their answers, the configuration file's bytes after each change, and
// the ports they touch.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "station_test_support.h"

namespace hardware::printer::test {
namespace {

// Writes one printer's status object member by member in the order the answers use, because the
// tests compare whole answers as text. `port` goes in unescaped, so a name with backslashes must
// arrive already escaped for JSON. `line_settings` is raw JSON text placed before the closing
// brace and has to bring its own leading comma.
std::string port_status(const char* port, int baud, bool connected, bool receipt = false, const char* cut = "both",
                        bool kitchen = true, const char* line_settings = "") {
  auto b = [](bool v) { return v ? "true" : "false"; };
  return std::string(R"({"port":")") + port + R"(","baud_rate":)" + std::to_string(baud) + R"(,"connected":)" +
         b(connected) + R"(,"receipt":)" + b(receipt) + R"(,"cut_mode":")" + cut + R"(","kitchen":)" + b(kitchen) +
         line_settings + "}";
}

using SetupCommands = Station;

// COM1 is linked to a pseudo-terminal and COM2 to nothing, so one port opens and the other does
// not. A single open port is enough for "connected":true and a null error over the whole list.
TEST_F(SetupCommands, SetPrinterConfigReplacesTheListChecksEveryPortAndSaves) {
  testkit::PtyPair com1;
  folder_.link("COM1", com1);
  // For COM2 the status fills in receipt false, cut mode both and kitchen true, while the file
  // keeps those members absent. Its unknown member x is dropped.
  EXPECT_EQ(call("set_printer_config",
                 R"({"printers":[{"port":"COM1","baud_rate":57600,"receipt":true,"cut_mode":"Legacy","drain_factor":1.5,)"
                 R"("min_drain_ms":300,"flow_control":"none","kitchen":false},{"port":"COM2","baud_rate":9600,"x":1}]})"),
            R"({"ok":{"enabled":true,"connected":true,"printers":[)" +
                port_status("COM1", 57600, true, true, "legacy", false,
                            R"(,"flow_control":"none","drain_factor":1.5,"min_drain_ms":300)") +
                "," + port_status("COM2", 9600, false) + R"(],"error":null}})");
  // The cut mode is answered as "legacy" but stored as "Legacy", the text that was sent.
  EXPECT_EQ(config_file(), stored(true, {entry({R"("baud_rate": 57600)", R"("cut_mode": "Legacy")",
                                                R"("drain_factor": 1.5)", R"("flow_control": "none")",
                                                R"("kitchen": false)", R"("min_drain_ms": 300)", R"("port": "COM1")",
                                                R"("receipt": true)"}),
                                          entry({R"("baud_rate": 9600)", R"("port": "COM2")"})}));

  // An empty list is a valid replacement: both entries go and the file is saved without them,
  // although the answer reports an error.
  EXPECT_EQ(call("set_printer_config", R"({"printers":[]})"),
            R"({"ok":{"enabled":true,"connected":false,"printers":[],"error":"모든 프린터 연결 실패"}})");
  EXPECT_EQ(config_file(), stored(true, {}));
}

// The settings screen changes a target by sending every printer of the status
// back; the line settings the status carries must come back unchanged, and an
// entry that never had them must stay without them.
TEST_F(SetupCommands, TheStatusCarriesTheLineSettingsSoATargetChangeKeepsThem) {
  testkit::PtyPair com1;
  folder_.link("COM1", com1);
  // 0.1 has no exact binary form. The status reports 0.10000000149011612, the single-precision
  // value nearest 0.1 written out in double precision; a factor such as 1.5 is exact and shows no
  // such digits.
  save_config(R"({"printers":[{"port":"COM1","baud_rate":9600,"flow_control":"rtscts","drain_factor":0.1,)"
              R"("min_drain_ms":800,"cut_mode":"legacy"},{"port":"COM2","baud_rate":19200}]})");
  const std::string before = config_file();
  const std::string status = call("check_printer", "{}");
  EXPECT_EQ(status, R"({"ok":{"enabled":true,"connected":true,"printers":[)" +
                        port_status("COM1", 9600, true, false, "legacy", true,
                                    R"(,"flow_control":"rtscts","drain_factor":0.10000000149011612,"min_drain_ms":800)") +
                        "," + port_status("COM2", 19200, false) + R"(],"error":null}})");

  // What the screen sends for "COM2 takes receipts": the status members, with
  // the changed flag and the stored cut mode text as reported.
  call("set_printer_config",
       R"({"printers":[{"port":"COM1","baud_rate":9600,"receipt":false,"cut_mode":"legacy","kitchen":true,)"
       R"("flow_control":"rtscts","drain_factor":0.10000000149011612,"min_drain_ms":800},)"
       R"({"port":"COM2","baud_rate":19200,"receipt":true,"cut_mode":"both","kitchen":true}]})");
  // Sending 0.10000000149011612 back gives the same digits in the file, so repeated round trips do
  // not drift. Members the status had filled in, such as kitchen, are now written out because the
  // screen sent them.
  EXPECT_EQ(config_file(), stored(true, {entry({R"("baud_rate": 9600)", R"("cut_mode": "legacy")",
                                                R"("drain_factor": 0.10000000149011612)", R"("flow_control": "rtscts")",
                                                R"("kitchen": true)", R"("min_drain_ms": 800)", R"("port": "COM1")",
                                                R"("receipt": false)"}),
                                          entry({R"("baud_rate": 19200)", R"("cut_mode": "both")", R"("kitchen": true)",
                                                 R"("port": "COM2")", R"("receipt": true)"})}));
  EXPECT_NE(config_file(), before);
}

// A drain setting that would hold every print job (and the commands behind
// it) past its time-out is brought within bounds before it is saved; one that
// means nothing falls back to the default.
TEST_F(SetupCommands, SetPrinterConfigBringsTheDrainSettingsWithinBounds) {
  // Traced by entry: COM1's factor 400 is cut to 10.0 and its 27000 ms to 16500. COM2's negative
  // factor is left out of the file, and its 16500 stays, being the limit itself. COM3's zeros are
  // kept as real settings and not taken for missing values. No port is linked, so the save does
  // not depend on a connection.
  call("set_printer_config",
       R"({"printers":[{"port":"COM1","baud_rate":9600,"drain_factor":400,"min_drain_ms":27000},)"
       R"({"port":"COM2","baud_rate":9600,"drain_factor":-1,"min_drain_ms":16500},)"
       R"({"port":"COM3","baud_rate":9600,"drain_factor":0,"min_drain_ms":0}]})");
  EXPECT_EQ(config_file(), stored(true, {entry({R"("baud_rate": 9600)", R"("drain_factor": 10.0)",
                                                R"("min_drain_ms": 16500)", R"("port": "COM1")"}),
                                          entry({R"("baud_rate": 9600)", R"("min_drain_ms": 16500)", R"("port": "COM2")"}),
                                          entry({R"("baud_rate": 9600)", R"("drain_factor": 0.0)",
                                                 R"("min_drain_ms": 0)", R"("port": "COM3")"})}));
}

// The command replaces the printer list alone: the file starts with enabled false and must still
// say so afterwards. The answer nevertheless lists the checked port, where set_printer_enabled
// with false answers an empty list.
TEST_F(SetupCommands, SetPrinterConfigChecksThePortsAlsoWithPrintingSwitchedOff) {
  testkit::FakePrinter com1;
  folder_.link("COM1", com1.pty());
  save_config(R"({"enabled":false,"printers":[]})");
  EXPECT_EQ(call("set_printer_config", R"({"printers":[{"port":"COM1","baud_rate":9600}]})"),
            R"({"ok":{"enabled":false,"connected":true,"printers":[)" + port_status("COM1", 9600, true) +
                R"(],"error":null}})");
  EXPECT_EQ(config_file(), stored(false, {entry({R"("baud_rate": 9600)", R"("port": "COM1")"})}));
  // A check that sent a status request, as init_printer does, would leave bytes here.
  EXPECT_EQ(com1.received(), "");  // opened and closed, nothing sent
}

TEST_F(SetupCommands, APrinterPortMayBeNamedByItsDevicePath) {
  testkit::PtyPair usb;
  folder_.link(testkit::kDevicePortName, usb);
  // The path as a JSON string's contents (Windows' holds backslashes).
  const std::string quoted = nlohmann::json((folder_.path() / testkit::kDevicePortName).string()).dump();
  // dump() gives the path escaped and within quotes; the quotes are cut off because the request
  // and port_status put their own around it. For the six characters /tmp/x the dump has 8, and
  // substr(1, 6) gives the path back.
  const std::string device = quoted.substr(1, quoted.size() - 2);
  // The relative name "../ttyUSB0" does not make the command fail: it stays in the list, is
  // answered as not connected, and leaves the result of the device path beside it untouched.
  EXPECT_EQ(call("set_printer_config", R"({"printers":[{"port":")" + device + R"(","baud_rate":9600},)"
                                       R"({"port":"../ttyUSB0","baud_rate":9600}]})"),
            R"({"ok":{"enabled":true,"connected":true,"printers":[)" + port_status(device.c_str(), 9600, true) + "," +
                port_status("../ttyUSB0", 9600, false) + R"(],"error":null}})");
}

TEST_F(SetupCommands, SetPrinterEnabledSavesTheSwitchAndChecksOnlyWhenSwitchedOn) {
  testkit::FakePrinter com1;
  folder_.link("COM1", com1.pty());
  save_config(R"({"printers":[{"port":"COM1","baud_rate":9600},{"port":"COM2","baud_rate":9600}]})");
  // The same two entries are expected after switching off and on: only the flag may change in the
  // file.
  const std::vector<std::string> printers = {entry({R"("baud_rate": 9600)", R"("port": "COM1")"}),
                                             entry({R"("baud_rate": 9600)", R"("port": "COM2")"})};

  // Switched off, the answer shows no printers although both stay in the file. COM1 is linked, so
  // a check would have shown it as connected.
  EXPECT_EQ(call("set_printer_enabled", R"({"enabled":false})"),
            R"({"ok":{"enabled":false,"connected":false,"printers":[],"error":null}})");
  EXPECT_EQ(config_file(), stored(false, printers));
  EXPECT_NE(home_.log().find("[프린터] 출력 비활성화 (이 POS)\n"), std::string::npos) << home_.log();

  EXPECT_EQ(call("set_printer_enabled", R"({"enabled":true})"),
            R"({"ok":{"enabled":true,"connected":true,"printers":[)" + port_status("COM1", 9600, true) + "," +
                port_status("COM2", 9600, false) + R"(],"error":null}})");
  EXPECT_EQ(config_file(), stored(true, printers));
  EXPECT_NE(home_.log().find("[프린터] 출력 활성화 (이 POS) — 현재 설정으로 연결 점검\n"), std::string::npos);

  // Enabling an already enabled station checks the ports anew. With COM1 gone no port opens, which
  // turns the error from null into a text.
  folder_.unlink("COM1");
  EXPECT_EQ(call("set_printer_enabled", R"({"enabled":true})"),
            R"({"ok":{"enabled":true,"connected":false,"printers":[)" + port_status("COM1", 9600, false) + "," +
                port_status("COM2", 9600, false) + R"(],"error":"모든 프린터 연결 실패"}})");
}

// Two entries share COM1 at 57600 and one has COM1 at 9600, so the cases can show that a match
// changes both entries of one speed and leaves the other alone.
TEST_F(SetupCommands, SetPrinterCutModeChangesEveryEntryOfThatExactPortAndSpeed) {
  save_config(R"({"printers":[{"port":"COM1","baud_rate":57600},{"port":"COM1","baud_rate":9600},)"
              R"({"port":"COM1","baud_rate":57600,"cut_mode":"both"}]})");
  // Builds the expected file for the three entries in their order. A null mode stands for an entry
  // without a cut_mode member, which must not gain one through a change to another entry.
  const auto file_with = [&](const char* first, const char* second, const char* third) {
    auto member = [](const char* cut) { return std::string(R"("cut_mode": ")") + cut + "\""; };
    auto printer = [&](int baud, const char* cut) {
      return cut ? entry({"\"baud_rate\": " + std::to_string(baud), member(cut), R"("port": "COM1")"})
                 : entry({"\"baud_rate\": " + std::to_string(baud), R"("port": "COM1")"});
    };
    return stored(true, {printer(57600, first), printer(9600, second), printer(57600, third)});
  };
  // The cases run in this order on one file, and each row gives the state after all rows so far:
  // the third sets both 57600 entries to legacy, the fourth adds modern at 9600, the fifth returns
  // the 57600 entries to an explicit both. The two rows whose port matches nothing (lower case,
  // trailing blank) come first, so no earlier row has logged a change when their log checks run.
  // LEGACY, cut and Both are stored as legacy, modern and both.
  struct Case {
    const char* args;
    const char* first;
    const char* second;
    const char* third;
    const char* log_line;  // none: no change, nothing saved
  } cases[] = {
      {R"({"port":"com1","baudRate":57600,"cutMode":"legacy"})", nullptr, nullptr, "both", nullptr},
      {R"({"port":"COM1 ","baudRate":57600,"cutMode":"legacy"})", nullptr, nullptr, "both", nullptr},
      {R"({"port":"COM1","baudRate":57600,"cutMode":"LEGACY"})", "legacy", nullptr, "legacy",
       "[프린터] COM1 @ 57600 cut_mode → legacy\n"},
      {R"({"port":"COM1","baudRate":9600,"cutMode":"cut"})", "legacy", "modern", "legacy",
       "[프린터] COM1 @ 9600 cut_mode → modern\n"},
      {R"({"port":"COM1","baudRate":57600,"cutMode":"Both"})", "both", "modern", "both",
       "[프린터] COM1 @ 57600 cut_mode → both\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string before = config_file();
    // An entry without a mode is answered as both, so a null and a stored "both" look alike in the
    // answer; only the file tells them apart.
    const auto cut = [](const char* mode) { return mode ? mode : "both"; };
    // No port opens here, and still the answer carries no error.
    EXPECT_EQ(call("set_printer_cut_mode", c.args),
              R"({"ok":{"enabled":true,"connected":false,"printers":[)" +
                  port_status("COM1", 57600, false, false, cut(c.first)) + "," +
                  port_status("COM1", 9600, false, false, cut(c.second)) + "," +
                  port_status("COM1", 57600, false, false, cut(c.third)) + R"(],"error":null}})");
    if (c.log_line) {
      EXPECT_EQ(config_file(), file_with(c.first, c.second, c.third));
      EXPECT_NE(home_.log().find(c.log_line), std::string::npos) << home_.log();
    } else {
      // Byte equality is stricter than equal content: the file still holds save_config's compact
      // text, so even an indented rewrite of unchanged settings would show.
      EXPECT_EQ(config_file(), before);
      EXPECT_EQ(home_.log().find("cut_mode →"), std::string::npos) << home_.log();
      EXPECT_EQ(home_.log().find("설정 저장"), std::string::npos) << home_.log();
    }
  }
}

TEST_F(SetupCommands, TheKitchenLayoutIsStoredWithTheOrderNumberAlwaysShown) {
  // The order number cannot be hidden: its "hide" becomes "normal", while the title may be hidden.
  // Members left out, such as option_size, come back with the values of kDefaultLayout.
  EXPECT_EQ(call("set_kitchen_ticket_layout",
                 R"({"layout":{"order_no_size":"hide","title_size":"hide","menu_size":"quad","show_separator":false}})"),
            R"({"ok":{"title_size":"hide","order_type_size":"double","menu_size":"quad","option_size":"double",)"
            R"("order_no_size":"normal","time_size":"double_height","show_separator":false}})");
  // No file existed before, so saving the layout also writes a default printer list: COM1 at 57600
  // and COM3 at 9600.
  EXPECT_EQ(config_file(), stored(true,
                                  {entry({R"("baud_rate": 57600)", R"("port": "COM1")"}),
                                   entry({R"("baud_rate": 9600)", R"("port": "COM3")"})},
                                  R"(  "kitchen_ticket_layout": {
    "menu_size": "quad",
    "option_size": "double",
    "order_no_size": "normal",
    "order_type_size": "double",
    "show_separator": false,
    "time_size": "double_height",
    "title_size": "hide"
  },
)"));
  EXPECT_EQ(call("get_kitchen_ticket_layout"),
            R"({"ok":{"title_size":"hide","order_type_size":"double","menu_size":"quad","option_size":"double",)"
            R"("order_no_size":"normal","time_size":"double_height","show_separator":false}})");
}

// Both ports can be opened, but only COM1 replies. COM2 therefore counts as not connected here,
// whereas set_printer_config reports a silent pseudo-terminal as connected: init_printer wants an
// answer, not just an open port.
TEST_F(SetupCommands, InitPrinterAppliesTheSavedConfigurationWhateverThePrintersAnswer) {
  testkit::FakePrinter answering;
  testkit::PtyPair silent;
  folder_.link("COM1", answering.pty());
  folder_.link("COM2", silent);
  // A saved file is applied even where it leads to no connection. In the second case an enabled
  // station with an empty list gets the error text and does not start detecting, since a
  // configuration exists.
  struct Case {
    const char* saved;
    std::string answer;
    const char* log_line;
  } cases[] = {
      {R"({"enabled":false,"printers":[{"port":"COM1","baud_rate":9600}]})",
       R"({"ok":{"enabled":false,"connected":false,"printers":[],"error":null}})",
       "[프린터] 출력 비활성화 POS — 연결 시도 스킵\n"},
      {R"({"enabled":true,"printers":[]})",
       R"({"ok":{"enabled":true,"connected":false,"printers":[],)"
       R"("error":"저장된 프린터에 연결할 수 없습니다. 전원/케이블을 확인해주세요."}})",
       "[프린터] 저장된 설정 적용 (현재 미연결 — 설정 유지)\n"},
      {R"({"printers":[{"port":"COM2","baud_rate":9600}]})",
       R"({"ok":{"enabled":true,"connected":false,"printers":[)" + port_status("COM2", 9600, false) +
           R"(],"error":"저장된 프린터에 연결할 수 없습니다. 전원/케이블을 확인해주세요."}})",
       "[프린터] 저장된 설정 적용 (현재 미연결 — 설정 유지)\n"},
      {R"({"printers":[{"port":"COM1","baud_rate":9600,"receipt":true},{"port":"COM2","baud_rate":9600}]})",
       R"({"ok":{"enabled":true,"connected":true,"printers":[)" + port_status("COM1", 9600, true, true) + "," +
           port_status("COM2", 9600, false) + R"(],"error":null}})",
       "[프린터] 저장된 설정 적용 (일부/전체 연결 OK)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved);
    save_config(c.saved);
    // The printer's record runs on over the cases, so the bytes of this call are those after the
    // length noted here.
    const std::size_t sent_before = answering.received().size();
    EXPECT_EQ(call("init_printer"), c.answer);
    EXPECT_NE(home_.log().find(c.log_line), std::string::npos) << home_.log();
    EXPECT_EQ(config_file(), c.saved);  // nothing saved
    // Only an enabled station with COM1 configured asks it for its status.
    const bool asks_com1 = std::string(c.answer).find(R"("port":"COM1")") != std::string::npos;
    // 0x10 0x04 0x01 is DLE EOT 1, the ESC/POS real-time status request. asks_com1 is read from
    // the expected answer, so the switched-off case, whose file names COM1 but whose answer lists
    // no printer, expects no bytes.
    EXPECT_EQ(answering.received().substr(sent_before), asks_com1 ? "\x10\x04\x01" : "");
  }
}

TEST_F(SetupCommands, InitPrinterWithoutASavedConfigurationDetects) {
  EXPECT_EQ(call("init_printer"),
            R"({"ok":{"enabled":true,"connected":false,"printers":[],)"
            R"("error":"프린터를 찾을 수 없습니다. COM 포트와 연결 상태를 확인해주세요."}})");
  EXPECT_NE(home_.log().find("[프린터] 저장된 설정 없음, 자동감지 시작\n[프린터] 자동감지 실패: "
                             "Some(\"프린터를 찾을 수 없습니다. COM 포트와 연결 상태를 확인해주세요.\")\n"),
            std::string::npos)
      << home_.log();
  // A failed detection must leave no file behind: the second call below would otherwise apply that
  // file and not detect again.
  EXPECT_EQ(config_file(), "(none)");

  // 19200 differs from the 9600 that the default list has for COM3, so the answer and the file
  // show a speed that was detected and not taken from that list.
  testkit::FakePrinter com3({.baud_rate = 19200});
  folder_.link("COM3", com3.pty());
  EXPECT_EQ(call("init_printer"), R"({"ok":{"enabled":true,"connected":true,"printers":[)" +
                                      port_status("COM3", 19200, true) + R"(],"error":null}})");
  EXPECT_NE(home_.log().find("[프린터] 자동감지 성공: 1 대 감지\n"), std::string::npos) << home_.log();
  EXPECT_EQ(config_file(), stored(true, {entry({R"("baud_rate": 19200)", R"("port": "COM3")"})}));
}

}  // namespace
}  // namespace hardware::printer::test
