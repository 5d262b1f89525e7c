#include "settings.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace hosted {

ServiceSettings load_settings(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the settings file " + file.string());
  auto json = nlohmann::json::parse(in, nullptr, false);
  if (!json.is_object()) throw std::runtime_error("the settings file " + file.string() + " is not a JSON object");

  ServiceSettings s;
  std::string missing;
  auto text = [&](const char* key, std::string& into, bool required) {
    auto it = json.find(key);
    if (it != json.end() && it->is_string() && !it->get<std::string>().empty()) {
      into = it->get<std::string>();
    } else if (required) {
      missing += (missing.empty() ? "" : ", ") + std::string(key);
    }
  };
  auto number = [&](const char* key, int& into) {
    auto it = json.find(key);
    if (it != json.end() && it->is_number_integer()) into = it->get<int>();
  };
  text("listen_host", s.listen_host, false);
  number("port", s.port);
  text("public_url", s.public_url, true);
  text("certificate_file", s.certificate_file, true);
  text("private_key_file", s.private_key_file, true);
  text("database", s.database, true);
  text("jwt_secret", s.jwt_secret, true);
  text("publishable_key", s.publishable_key, true);
  text("secret_key", s.secret_key, true);
  number("access_token_seconds", s.access_token_seconds);
  number("database_connections", s.database_connections);
  if (s.port <= 0 || s.port > 65535) missing += (missing.empty() ? "" : ", ") + std::string("port");
  if (!missing.empty()) throw std::runtime_error("settings missing or invalid in " + file.string() + ": " + missing);
  if (s.jwt_secret.size() < 32) throw std::runtime_error("jwt_secret must have at least 32 characters");
  return s;
}

}  // namespace hosted
