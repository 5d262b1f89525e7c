#pragma once
// The application handle that commands receive: the managed state, the task
// runtime, the command table and the application's folders.

#include <filesystem>

#include "commands/command_table.h"
#include "commands/runtime.h"
#include "commands/state_registry.h"
#include "platform/result.h"

namespace commands {

class Application {
 public:
  Application() = default;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  StateRegistry& states() { return states_; }
  Runtime& runtime() { return runtime_; }
  CommandTable& commands() { return commands_; }
  const CommandTable& commands() const { return commands_; }

  // Each call resolves anew; nothing is created on disk. Failure: "unknown path".
  platform::Result<std::filesystem::path> resolve_app_data_dir() const;
  platform::Result<std::filesystem::path> resolve_app_config_dir() const;

 private:
  StateRegistry states_;
  CommandTable commands_;
  Runtime runtime_;  // last member: its threads stop before the rest is torn down
};

}  // namespace commands
