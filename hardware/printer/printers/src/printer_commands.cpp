/*
 * Answers the printer status and serial port commands and registers them together with the print
 * trace command. A status check takes the configuration from the shared state, probes its ports in
 * the serial folder, and sums the results up in checked_status().
 */
#include "printers/printer_commands.h"

#include <algorithm>

#include "commands/application.h"
#include "commands/record_reader.h"
#include "printers/print_trace.h"

namespace hardware::printer {

PrinterStatus checked_status(bool enabled, std::vector<PrinterPortStatus> printers,
                             std::optional<std::string> none_connected) {
  PrinterStatus status{enabled, false, std::move(printers), std::nullopt};
  // any_of is false for an empty list, so a configuration without printers also gets the
  // none_connected text.
  status.connected = std::any_of(status.printers.begin(), status.printers.end(), [](const auto& p) { return p.connected; });
  if (!status.connected) status.error = std::move(none_connected);
  return status;
}

PrinterStatus check_printer(PrinterConfigState& state, const SerialDeviceDir& dir, CooldownTable& cooldowns) {
  // Held until the ports have been checked, so the configuration cannot change under the check by
  // anyone who takes this lock.
  std::lock_guard lock(state.lock);
  // A disabled configuration answers without touching a port and carries no error.
  if (!state.config.enabled) return PrinterStatus{false, false, {}, std::nullopt};
  return checked_status(true, printer_port_status(dir, state.config.printers, cooldowns), kNoPrinterConnected);
}

const SerialDeviceDir& serial_device_dir(commands::Application& app) {
  if (const auto* dir = app.states().try_get<SerialDeviceDir>()) return *dir;
  static const SerialDeviceDir fallback;
  return fallback;
}

void register_printers_commands(commands::CommandTable& table) {
  table.add_sync("check_printer", [](commands::CallArgs& args) {
    auto& state = args.state<PrinterConfigState>();
    return commands::Answer::success_json_text(
        commands::record_json_text(check_printer(state, serial_device_dir(args.app()))));
  }, commands::CommandQueue::printers);
  table.add_sync("list_serial_ports", [](commands::CallArgs& args) {
    return commands::Answer::success(nlohmann::json(serial_port_names(serial_device_dir(args.app()))));
  });
  print_trace::register_print_trace_command(table);
}

}  // namespace hardware::printer
