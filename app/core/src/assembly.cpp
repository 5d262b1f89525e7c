#include "app_core/assembly.h"

#include "commands/dt_pos.h"
#include "commands/local_ip.h"
#include "commands/remote-support/bridge.h"
#include "commands/speech.h"
#include "commands/system_info.h"
#include "gateway/lan_bus.h"
#include "hardware/printer/commands/commands.h"
#include "printers/config_store.h"
#include "printers/ports.h"
#include "printers/printer_commands.h"
#include "npay/npay.h"
#include "terminal_wal/terminal_wal.h"

namespace app_core {

std::unique_ptr<commands::Application> assemble_application(const Options& options) {
  auto app = std::make_unique<commands::Application>();
  auto& states = app->states();
  states.manage<platform::Clock>(options.now ? platform::Clock::fixed(*options.now) : platform::Clock::system());
  // The default configuration until the setup step loads the saved one.
  states.manage<hardware::printer::PrinterConfigState>();
  states.manage<hardware::printer::SerialDeviceDir>(
      hardware::printer::SerialDeviceDir{options.serial_dir.value_or(platform::default_serial_dir())});

  auto& table = app->commands();
  commands::register_speech_command(table);
  commands::register_local_ip_command(table);
  commands::register_remote_support_commands(table);
  commands::register_system_info_command(table);
  commands::register_dt_pos_command(table);
  hardware::printer::register_printers_commands(table);
  hardware::printer::register_printer_setup_commands(table);
  hardware::printer::register_print_commands(table);
  hardware::terminal_wal::register_terminal_wal_commands(table);
  npay::register_npay_commands(table);
  return app;
}

void run_native_setup(commands::Application& app, const Options& options) {
  auto* printers = app.states().try_get<hardware::printer::PrinterConfigState>();
  if (printers) hardware::printer::hydrate_printer_config(app, *printers);

  // The relay runs on a thread of its own, so that the shop's traffic never
  // waits behind commands; it stops when the application is torn down. A
  // failure to bind is logged by the relay and leaves the rest running.
  if (options.lan_port) {
    app.states().manage<gateway::LanBusThread>("0.0.0.0:" + std::to_string(*options.lan_port));
  }
}

}  // namespace app_core
