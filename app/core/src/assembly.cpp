#include "app_core/assembly.h"

#include "commands/speech.h"
#include "printers/config_store.h"
#include "printers/ports.h"
#include "printers/printer_commands.h"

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
  hardware::printer::register_printers_commands(table);
  return app;
}

void run_native_setup(commands::Application& app, const Options& options) {
  (void)options;
  auto* printers = app.states().try_get<hardware::printer::PrinterConfigState>();
  if (printers) hardware::printer::hydrate_printer_config(app, *printers);
}

}  // namespace app_core
