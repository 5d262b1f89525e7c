#include "app_core/assembly.h"

#include "commands/speech.h"
#include "npay/npay.h"
#include "terminal_wal/terminal_wal.h"

namespace app_core {

std::unique_ptr<commands::Application> assemble_application(const Options& options) {
  auto app = std::make_unique<commands::Application>();
  auto& states = app->states();
  states.manage<platform::Clock>(options.now ? platform::Clock::fixed(*options.now) : platform::Clock::system());

  auto& table = app->commands();
  commands::register_speech_command(table);
  hardware::terminal_wal::register_terminal_wal_commands(table);
  npay::register_npay_commands(table);
  return app;
}

void run_native_setup(commands::Application& app, const Options& options) {
  (void)app;
  (void)options;
}

}  // namespace app_core
