// The module's commands as the web interface meets them, through the command
// runner with its serial folder and application folders pointed at a test.
#include "printers/printer_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/files.h"
#include "platform/process.h"
#include "testkit/serial.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PrinterCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("printer-commands-" + std::to_string(getpid()));
    fs::remove_all(home_);
    ASSERT_TRUE(platform::create_directories(home_ / "config" / "local.mirelund.posapp"));
  }
  void TearDown() override { fs::remove_all(home_); }

  std::string invoke(const std::string& lines) {
    const fs::path input = home_ / "input";
    std::ofstream(input) << lines;
    auto out = platform::run_and_capture(
        {"/bin/sh",
         {"-c", "exec \"$0\" \"$@\" < \"$INPUT\" 2>/dev/null", MIRELUND_BIN_DIR "/pos_invoke", "--serial-dir",
          folder_.path().string(), "--now", "2026-03-14T00:26:53.5Z"},
         {{"INPUT", input.string()},
          {"XDG_CONFIG_HOME", (home_ / "config").string()},
          {"XDG_DATA_HOME", (home_ / "data").string()},
          {"TZ", "KST-9"}}},
        60s);
    EXPECT_TRUE(out);
    return out ? out->standard_output : "";
  }

  fs::path home_;
  testkit::SerialFolder folder_;
};

TEST_F(PrinterCommands, CheckPrinterUsesTheSavedConfigurationAndTheSerialFolder) {
  testkit::PtyPair com4;
  folder_.link("COM4", com4);
  std::ofstream(home_ / "config" / "local.mirelund.posapp" / "printer_config.json")
      << R"({"printers":[{"port":"COM4","baud_rate":19200,"cut_mode":"legacy"},{"port":"COM5","baud_rate":9600}]})";
  EXPECT_EQ(invoke(R"({"cmd":"check_printer"})" "\n"),
            R"({"ok":{"enabled":true,"connected":true,"printers":[)"
            R"({"port":"COM4","baud_rate":19200,"connected":true,"receipt":false,"cut_mode":"legacy","kitchen":true},)"
            R"({"port":"COM5","baud_rate":9600,"connected":false,"receipt":false,"cut_mode":"both","kitchen":true}],)"
            R"("error":null}})" "\n");
}

TEST_F(PrinterCommands, AppendPrintTraceAlwaysAnswersNull) {
  EXPECT_EQ(invoke(R"({"cmd":"append_print_trace","args":{"record":{"event":"queued"}}})" "\n"
                   R"({"cmd":"append_print_trace","args":{"record":null}})" "\n"
                   R"({"cmd":"append_print_trace","args":{}})" "\n"),
            "{\"ok\":null}\n{\"ok\":null}\n"
            "{\"err\":\"invalid args `record` for command `append_print_trace`: command append_print_trace missing "
            "required key record\"}\n");
  EXPECT_EQ(platform::read_file(home_ / "data" / "local.mirelund.posapp" / "kitchen_print_trace.jsonl").value(),
            "{\"event\":\"queued\",\"logged_at\":\"2026-03-14T09:26:53.500+09:00\"}\n"
            "{\"logged_at\":\"2026-03-14T09:26:53.500+09:00\",\"value\":null}\n");
}

TEST_F(PrinterCommands, ListSerialPortsAnswersAnArrayOfTexts) {
  const std::string line = invoke(R"({"cmd":"list_serial_ports"})" "\n");
  const auto answer = nlohmann::json::parse(line);
  ASSERT_TRUE(answer.contains("ok")) << line;
  ASSERT_TRUE(answer["ok"].is_array());
  for (const auto& name : answer["ok"]) EXPECT_TRUE(name.is_string());
}

}  // namespace
