#pragma once
// The shell's operations, by facility. BRIDGE.md lists each with its
// arguments and answer.

#include <functional>
#include <string_view>

#include "app_context/context.h"
#include "file_operations.h"
#include "operations.h"
#include "platform/result.h"
#include "windows.h"

namespace app_shell {

// shell:window.create, .list, .monitors, .state, .close
void register_window_operations(OperationTable& table, WindowRegistry& windows);

// shell:event.emit, .emitTo
void register_event_operations(OperationTable& table, WindowRegistry& windows);

// Names of events the pages exchange; the "shell:" ones are the shell's own.
bool is_valid_page_event_name(std::string_view name);

// shell:dialog.save; a chosen path is granted to the file writes.
void register_dialog_operations(OperationTable& table, WindowRegistry& windows, SaveGrants& grants);

// shell:app.info, shell:process.restart
void register_app_operations(OperationTable& table, const app_context::Identity& identity,
                             std::function<platform::Result<void>()> restart);

// shell:opener.open
void register_opener_operations(OperationTable& table);

// Only https addresses with a host go to the system's handler.
bool is_openable_address(std::string_view url);

}  // namespace app_shell
