#pragma once
// The local stand-in of the hosted database service: REST table reads and
// remote procedures, anonymous auth sessions, realtime channels and edge
// functions over HTTPS, on a PostgreSQL database. A development and test
// service; it listens on loopback unless its settings say otherwise.

#include <filesystem>

namespace hosted {

// Runs until SIGINT or SIGTERM; answers the process exit code.
int run_service(const std::filesystem::path& settings_file);

}  // namespace hosted
