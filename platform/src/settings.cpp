/*
 * Looks a text setting up in the environment first and then in settings.json; nothing is kept
 * between calls, so a change shows at the next one.
 */
#include "platform/settings.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/paths.h"

namespace platform {

std::optional<std::string> setting(std::string_view name) {
  std::string variable = "MIRELUND_";
  for (char c : name) variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A variable that is set but empty still hides the file; setting_or then turns the empty text
  // into its fallback.
  if (const char* value = std::getenv(variable.c_str())) return std::string(value);

  auto dir = app_config_dir();
  if (!dir) return std::nullopt;
  std::ifstream in(dir.value() / "settings.json", std::ios::binary);
  if (!in) return std::nullopt;
  // Broken JSON gives a discarded value, which is no object and so counts as no setting.
  auto settings = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!settings.is_object()) return std::nullopt;
  auto it = settings.find(std::string(name));
  if (it == settings.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string setting_or(std::string_view name, std::string_view fallback) {
  auto value = setting(name);
  if (!value || value->empty()) return std::string(fallback);
  return *value;
}

}  // namespace platform
