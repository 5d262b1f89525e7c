#include "app_core/assembly.h"

#include <stdexcept>

#include "commands/speech.h"
#include "payment/agent.h"
#include "payment/payment_commands.h"

namespace app_core {

std::unique_ptr<commands::Application> assemble_application(const Options& options) {
  auto app = std::make_unique<commands::Application>();
  auto& states = app->states();
  states.manage<platform::Clock>(options.now ? platform::Clock::fixed(*options.now) : platform::Clock::system());

  if (options.agent_url) {
    auto endpoint = hardware::payment::AgentEndpoint::from_loopback_url(*options.agent_url);
    if (!endpoint) throw std::invalid_argument(endpoint.error());
    states.manage<hardware::payment::AgentEndpoint>(*endpoint);
  } else {
    states.manage<hardware::payment::AgentEndpoint>();
  }

  auto& table = app->commands();
  commands::register_speech_command(table);
  hardware::payment::register_payment_commands(table);
  return app;
}

void run_native_setup(commands::Application& app, const Options& options) {
  (void)app;
  (void)options;
}

}  // namespace app_core
