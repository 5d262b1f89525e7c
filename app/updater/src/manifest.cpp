#include "manifest.h"

#include <nlohmann/json.hpp>

#include "version.h"

namespace app_updater {

namespace {

std::string text_field(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool is_https_address(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return true;
}

}  // namespace

platform::Result<Manifest> parse_manifest(std::string_view json_text, std::string_view platform) {
  const auto json = nlohmann::json::parse(json_text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return platform::error("the update manifest is not a JSON object");
  Manifest manifest;
  manifest.version = text_field(json, "version");
  if (!parse_version(manifest.version)) {
    return platform::error("the update manifest has no valid version: " + manifest.version);
  }
  const auto packages = json.find("packages");
  if (packages == json.end() || !packages->is_object()) return manifest;
  const auto entry = packages->find(std::string(platform));
  if (entry == packages->end() || !entry->is_object()) return manifest;
  Package package{text_field(*entry, "url"), text_field(*entry, "signature")};
  if (!is_https_address(package.url)) {
    return platform::error("the update package's address is not HTTPS: " + package.url);
  }
  if (package.signature.empty()) return platform::error("the update package has no signature");
  manifest.package = std::move(package);
  return manifest;
}

}  // namespace app_updater
