#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "commands/application.h"
#include "platform/clock.h"

namespace app_core {

// Overrides that only the command runner sets, for tests; the desktop
// program runs with none but `lan_port`, which it sets to 8787.
struct Options {
  std::optional<std::filesystem::path> serial_dir;  // where serial port names are resolved
  std::optional<std::string> agent_url;             // the card agent's base address (loopback only)
  std::optional<std::uint16_t> lan_port;            // start the LAN bus relay on 0.0.0.0 at this port
  std::optional<platform::Clock::time_point> now;   // a fixed wall clock for printed times
};

// Builds the managed state and registers every native command.
std::unique_ptr<commands::Application> assemble_application(const Options& options);

// What the program's setup hook does for the native side, in its order.
void run_native_setup(commands::Application& app, const Options& options);

}  // namespace app_core
