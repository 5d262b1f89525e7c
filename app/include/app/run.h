#pragma once
// The desktop program: its assembly, the hooks the shell calls back, and the
// request headers of the updater.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_context/context.h"
#include "app_shell/shell.h"
#include "platform/result.h"

namespace app {

// Assembles the native side and the shell and runs until the application
// exits; ends the process with the application's exit code. "--automation"
// lets WebDriver drive the windows. `updater` is what the build says of
// updates.
[[noreturn]] void run(int argc, char** argv, app_context::UpdaterSettings updater);

// Once while the shell starts: the saved printer configuration, then the LAN
// bus, started and not awaited.
void setup_hook(app_shell::Shell& shell);

// A close request of the window "main" ends the application with exit code
// 0 (the customer display closes with it); anything else is the shell's.
void main_window_exit_hook(app_shell::Shell& shell, const app_shell::WindowHandle& window,
                           app_shell::WindowEvent event);

// The program was started again: bring the window "main" back.
void second_instance_callback(app_shell::Shell& shell);

using Header = std::pair<std::string, std::string>;

// The headers of every update request, in order: Authorization
// "token " + the setting update_access_token, and Accept
// "application/octet-stream". Without a token the Authorization header is
// left out. A value that cannot be a header fails with "failed to set
// updater auth header" or "failed to set updater accept header".
platform::Result<std::vector<Header>> updater_request_headers(const std::optional<std::string>& access_token);

}  // namespace app
