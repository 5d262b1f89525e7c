/*
 * Checks the saved text, what loading makes of odd input, and the start-up hydration, all against
 * real files. The fixture gives each test an empty "config" and "program" folder under the
 * temporary directory and removes them afterwards. The tests pass PrinterConfigLocations directly,
 * so they need no Application and the folder creation in printer_config_locations plays no part.
 * Where log lines are compared, their exact text and order count.
 */
#include "printers/config_store.h"

#include <gtest/gtest.h>

#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
using namespace hardware::printer;

PrinterEntry printer(std::string port, std::uint32_t baud) {
  PrinterEntry p;
  p.port = std::move(port);
  p.baud_rate = baud;
  return p;
}

class ConfigStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folders.
    // Leftovers under the same id are removed before the folders are made.
    root_ = fs::temp_directory_path() / ("config-store-" + std::to_string(getpid()));
    fs::remove_all(root_);
    ASSERT_TRUE(platform::create_directories(root_ / "config"));
    ASSERT_TRUE(platform::create_directories(root_ / "program"));
    locations_ = {root_ / "config" / "printer_config.json", root_ / "program" / "printer_config.json"};
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const fs::path& path, const std::string& text) { ASSERT_TRUE(platform::write_file_atomically(path, text)); }

  fs::path root_;
  PrinterConfigLocations locations_;
};

// The expected text fixes the file format: sorted keys, unset optional fields left out rather than
// written as null, and no newline at the end.
TEST_F(ConfigStore, SavesPrettySortedJson) {
  PrinterConfig config = default_printer_config();
  config.printers[1].cut_mode = "legacy";
  // JSON numbers are doubles here, so the widened 0.1f shows up as 0.10000000149011612 in the
  // expected text.
  config.printers[1].drain_factor = 0.1f;
  config.printers[1].kitchen = false;
  // Saving keeps "hide" in the file, although loading would turn it into the normal size.
  config.kitchen_ticket_layout.order_no_size = TicketSize::hide;
  testing::internal::CaptureStderr();
  save_printer_config(locations_.current, config);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[프린터] 설정 저장 완료: " + locations_.current.string() + "\n");
  EXPECT_EQ(platform::read_file(locations_.current).value(),
            R"({
  "enabled": true,
  "kitchen_ticket_layout": {
    "menu_size": "double_height",
    "option_size": "double",
    "order_no_size": "hide",
    "order_type_size": "double",
    "show_separator": true,
    "time_size": "double_height",
    "title_size": "double"
  },
  "printers": [
    {
      "baud_rate": 57600,
      "port": "COM1"
    },
    {
      "baud_rate": 9600,
      "cut_mode": "legacy",
      "drain_factor": 0.10000000149011612,
      "kitchen": false,
      "port": "COM3"
    }
  ]
})");
  config.printers.clear();
  config.enabled = false;
  testing::internal::CaptureStderr();
  save_printer_config(locations_.current, config);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(platform::read_file(locations_.current)->starts_with("{\n  \"enabled\": false,\n"));
  EXPECT_TRUE(platform::read_file(locations_.current)->ends_with("\n  \"printers\": []\n}"));

  // Read back it is the same configuration, but for the hidden order number.
  config = default_printer_config();
  config.printers[0].flow_control = "rtscts";
  // Zero is a set value and must come back as 0, not as an absent minimum.
  config.printers[0].min_drain_ms = 0;
  config.printers[0].receipt = true;
  testing::internal::CaptureStderr();
  save_printer_config(locations_.current, config);
  testing::internal::GetCapturedStderr();
  const auto loaded = load_printer_config(locations_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->config, config);
  EXPECT_FALSE(loaded->legacy_source);
}

// Covers the three degrees of leniency. An entry without a baud rate is dropped while its
// neighbour COM1 stays; a layout with the unknown size "huge" falls back to the default, losing
// its valid menu size too; and text that is empty, cut short or holds two values fails the whole
// load.
TEST_F(ConfigStore, LoadsLeniently) {
  KitchenTicketLayout normal_order_no;
  normal_order_no.order_no_size = TicketSize::normal;
  KitchenTicketLayout small_menu;
  small_menu.menu_size = TicketSize::normal;
  // An absent config means that the load must give nothing. Valid JSON that is not an object, such
  // as null or [1,2], still loads, as an enabled configuration without printers.
  struct Case {
    const char* text;
    std::optional<PrinterConfig> config;
  } cases[] = {
      {R"({"port":"COM4","baud_rate":19200})", PrinterConfig{{printer("COM4", 19200)}, true, {}}},
      {R"({"port":"COM4","baud_rate":19200,"cut_mode":"legacy","enabled":false})",
       PrinterConfig{{printer("COM4", 19200)}, false, {}}},
      {R"({"printers":[{"port":"COM1","baud_rate":9600},{"port":"COM3"}],"port":"COM4","baud_rate":1})",
       PrinterConfig{{printer("COM1", 9600)}, true, {}}},
      {R"({"printers":{},"port":"COM2","baud_rate":-1,"enabled":"no"})", PrinterConfig{{}, true, {}}},
      {R"({"kitchen_ticket_layout":{"order_no_size":"hide"}})", PrinterConfig{{}, true, normal_order_no}},
      {R"({"kitchen_ticket_layout":{"menu_size":"normal","title_size":"huge"}})", PrinterConfig{{}, true, {}}},
      {R"({"kitchen_ticket_layout":{"menu_size":"normal","extra":1}})", PrinterConfig{{}, true, small_menu}},
      {R"({"kitchen_ticket_layout":7,"enabled":false})", PrinterConfig{{}, false, {}}},
      {"null", PrinterConfig{{}, true, {}}},
      {"[1,2]", PrinterConfig{{}, true, {}}},
      {"{} \t\r\n", PrinterConfig{{}, true, {}}},
      {"", std::nullopt},
      {"{} {}", std::nullopt},
      {"{\"enabled\":", std::nullopt},
  };
  for (const auto& c : cases) {
    write(locations_.current, c.text);
    const auto loaded = load_printer_config(locations_);
    // Ends the test on a mismatch, since the comparison below dereferences the expected
    // configuration whenever something was loaded.
    ASSERT_EQ(loaded.has_value(), c.config.has_value()) << c.text;
    if (loaded) {
      EXPECT_EQ(loaded->config, *c.config) << c.text;
    }
  }
}

// The state is built with the default configuration, and hydration must neither change it nor
// write it out as a file.
TEST_F(ConfigStore, HydrationWithoutAFileKeepsTheDefaults) {
  PrinterConfigState state;
  testing::internal::CaptureStderr();
  hydrate_printer_config(locations_, state);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[프린터] 부팅 시 저장된 설정 없음 — 기본값 유지\n");
  EXPECT_EQ(state.config, default_printer_config());
  EXPECT_FALSE(fs::exists(locations_.current));
}

// The first hydration reads the legacy file, fills the state and writes the current file. The
// legacy text is compared afterwards to show that it was not rewritten in the newer form.
TEST_F(ConfigStore, ALegacyCopyIsLoadedAndSavedToTheCurrentLocationAndKept) {
  const std::string legacy = R"({"port":"COM4","baud_rate":19200,"enabled":false})";
  write(locations_.legacy, legacy);
  PrinterConfigState state;
  testing::internal::CaptureStderr();
  hydrate_printer_config(locations_, state);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[프린터] 부팅 시 설정 hydrate: enabled=false, printers=[PrinterEntry { port: \"COM4\", baud_rate: 19200, "
            "flow_control: None, drain_factor: None, min_drain_ms: None, receipt: None, cut_mode: None, kitchen: None }]\n"
            "[프린터] 설정 저장 완료: " + locations_.current.string() + "\n"
            "[프린터] 레거시 설정 파일을 app_config_dir 로 마이그레이션\n");
  EXPECT_EQ(state.config, (PrinterConfig{{printer("COM4", 19200)}, false, {}}));
  EXPECT_EQ(platform::read_file(locations_.legacy).value(), legacy);
  EXPECT_EQ(platform::read_file(locations_.current).value(), printer_config_text(state.config));

  // A second load stands for the next start: it must find the current file and give the same
  // configuration.
  const auto next = load_printer_config(locations_);
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->legacy_source);
  EXPECT_EQ(next->config, state.config);
}

TEST_F(ConfigStore, AFailedSaveIsLoggedAndTheLegacyCopyIsReadAgain) {
  write(locations_.legacy, R"({"printers":[]})");
  // The "missing" folder is never created, so the legacy file can be read but the save fails with
  // the system's "No such file or directory".
  const PrinterConfigLocations unwritable{root_ / "missing" / "printer_config.json", locations_.legacy};
  PrinterConfigState state;
  testing::internal::CaptureStderr();
  hydrate_printer_config(unwritable, state);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[프린터] 부팅 시 설정 hydrate: enabled=true, printers=[]\n"
            "[프린터] 설정 저장 실패 (" + unwritable.current.string() + "): No such file or directory (os error 2)\n"
            "[프린터] 레거시 설정 파일을 app_config_dir 로 마이그레이션\n");
  // The empty list comes from the legacy file; the defaults would have left two printers here. The
  // failed save therefore did not undo the applied configuration.
  EXPECT_TRUE(state.config.printers.empty());
  EXPECT_TRUE(load_printer_config(unwritable)->legacy_source);
}

}  // namespace
