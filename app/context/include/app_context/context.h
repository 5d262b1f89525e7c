#pragma once
// The application context: everything the shell needs to open the program's
// windows without reading a file. It is fixed when the program is built.

#include <string>
#include <string_view>
#include <vector>

#include "app_context/assets.h"

namespace app_context {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

// The window the shell opens at start.
struct WindowConfig {
  std::string label;
  std::string path;  // page of the packed interface
  std::string title;
  int width = 0;  // logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool maximized = false;
  bool resizable = true;
  bool decorations = true;
};

// Which windows may call the shell's operations and the program's commands.
// Every granted label gets the same grants; any other label gets none.
struct Capabilities {
  std::vector<std::string> granted_labels;
  bool grants(std::string_view label) const;
};

// Where the updater asks for new versions and the key their packages must
// be signed with; both empty in a build without updates.
struct UpdaterSettings {
  std::string endpoint = {};    // HTTPS address of the manifest "prod-latest-pos.json"
  std::string public_key = {};  // base64 text of a minisign public key file
};

struct AppContext {
  Identity identity;
  WindowConfig main_window;
  std::string content_security_policy;  // sent with every HTML document
  Capabilities capabilities;
  AssetTable assets;
  UpdaterSettings updater;
  bool development = false;  // developer tools and the development policy
};

// The policy of release builds; development builds add 'unsafe-eval' for
// scripts and the local development server for connections.
std::string content_security_policy(bool development);

// Labels are letters, digits, '-', '/', ':' and '_'.
bool is_valid_window_label(std::string_view label);

// Builds the context over the packed assets. A table without the entry
// document, an invalid label or an update endpoint that is not HTTPS is a
// build defect: std::logic_error.
AppContext build_app_context(std::span<const PackedAsset> assets, bool development, UpdaterSettings updater = {});

}  // namespace app_context
