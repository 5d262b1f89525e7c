#pragma once
// The printer configuration of this station: one PrinterConfig behind the
// configuration lock in managed state, stored as "printer_config.json" in
// the application configuration folder. A copy beside the program (the
// older location) is read while the current file cannot be, and is then
// saved to the current location; it is never changed itself.

#include <filesystem>
#include <mutex>
#include <optional>

#include "commands/application.h"
#include "hardware/printer/records/printer_config.h"

namespace hardware::printer {

// Managed state. Lock order: this lock may be held while the cool-down
// table's lock is taken, never the reverse.
struct PrinterConfigState {
  std::mutex lock;
  PrinterConfig config = default_printer_config();
};

struct PrinterConfigLocations {
  std::filesystem::path current;  // the configuration folder's file
  std::filesystem::path legacy;   // the file beside the program
};

// Resolves both locations and creates the configuration folder (a failure
// to create it is left to the read or write that follows). Without a
// configuration folder the program's folder stands in for it.
PrinterConfigLocations printer_config_locations(const commands::Application& app);
std::filesystem::path printer_config_path(const commands::Application& app);

struct LoadedPrinterConfig {
  PrinterConfig config;
  bool legacy_source = false;
};

// None when neither file reads or the text is not one JSON value. Lenient
// otherwise: unusable printers are dropped, an unusable layout is the
// default one, and the old single-printer form is still read.
std::optional<LoadedPrinterConfig> load_printer_config(const PrinterConfigLocations& locations);
std::optional<LoadedPrinterConfig> load_printer_config(const commands::Application& app);

// The file's text: pretty JSON, keys sorted at every level.
std::string printer_config_text(const PrinterConfig& config);

// Writes the whole configuration and logs the outcome; the caller learns
// nothing of a failure. The file is replaced atomically, so a failed save
// leaves the previous file whole.
void save_printer_config(const std::filesystem::path& path, const PrinterConfig& config);
void save_printer_config(const commands::Application& app, const PrinterConfig& config);

// Replaces the state's configuration under the lock.
void apply_printer_config(PrinterConfigState& state, PrinterConfig config);

// The start-up step: the saved configuration replaces the defaults when
// one loads; a legacy copy is then saved to the current location.
void hydrate_printer_config(const PrinterConfigLocations& locations, PrinterConfigState& state);
void hydrate_printer_config(const commands::Application& app, PrinterConfigState& state);

}  // namespace hardware::printer
