#pragma once
// The commands of this module: check_printer, list_serial_ports and
// append_print_trace.

#include "commands/command_table.h"
#include "hardware/printer/records/printer_config.h"
#include "printers/config_store.h"
#include "printers/ports.h"

namespace hardware::printer {

// The error of a port check in which no printer is connected.
inline constexpr const char* kNoPrinterConnected = "모든 프린터 연결 실패";

// The status of checked printers: connected when any of them is; when none
// is, `none_connected` is the error.
PrinterStatus checked_status(bool enabled, std::vector<PrinterPortStatus> printers,
                             std::optional<std::string> none_connected);

// With printing on, every configured port is opened and closed again under
// the configuration lock; with printing off, nothing is touched.
PrinterStatus check_printer(PrinterConfigState& state, const SerialDeviceDir& dir,
                            CooldownTable& cooldowns = printer_cooldowns());

// The serial folder of the application's managed state.
const SerialDeviceDir& serial_device_dir(commands::Application& app);

void register_printers_commands(commands::CommandTable& table);

}  // namespace hardware::printer
