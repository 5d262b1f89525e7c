#pragma once
// Finding printers: a test page printed on one port at one speed, and a scan
// of every serial port at the usual speeds for printers that answer.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/application.h"
#include "hardware/printer/records/printer_config.h"
#include "platform/clock.h"
#include "platform/result.h"
#include "printers/config_store.h"
#include "printers/ports.h"

namespace hardware::printer {

// Opens the port without flow control, writes the test page and flushes; it
// reads nothing back, so a printer at another speed prints garbage and still
// counts as a success. Answers "{port}@{baud} 출력 성공", or fails with the
// open failure, "Write error: {reason}" or "Flush error: {reason}".
platform::Result<std::string> probe_printer(const SerialDeviceDir& dir, const platform::Clock& clock,
                                            std::string_view port, std::uint32_t baud_rate);

// With two or more printers found, the first prints receipts only and every
// other one kitchen tickets only, so none is left without a role. Without it
// no printer would be a receipt target (receipts would fail). A single
// printer keeps no role: it prints everything.
void propose_printer_roles(std::vector<PrinterEntry>& found);

// Asks every port of the serial folder, at 57600, 9600, 115200, 19200 and
// 38400 baud in turn, for its status, and keeps the first speed that
// answers. Found printers get their proposed roles (above), replace the configured list (switch and layout
// stay) and are saved; nothing found leaves state and file alone. The scan
// runs without the configuration lock, so it never holds up printing.
PrinterStatus auto_detect_printer(commands::Application& app, PrinterConfigState& state, const SerialDeviceDir& dir);

}  // namespace hardware::printer
