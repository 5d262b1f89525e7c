#pragma once
// The service's settings, read from one JSON file that the setup script
// writes with freshly generated secrets. Nothing secret has a default.

#include <filesystem>
#include <string>

namespace hosted {

struct ServiceSettings {
  std::string listen_host = "127.0.0.1";
  int port = 0;
  std::string public_url;  // how clients reach the service, e.g. "https://127.0.0.1:54321"
  std::string certificate_file;
  std::string private_key_file;
  std::string database;  // libpq connection string of the service's own role
  std::string jwt_secret;
  std::string publishable_key;
  std::string secret_key;
  int access_token_seconds = 3600;
  int database_connections = 8;
};

// Throws std::runtime_error naming the missing or invalid settings.
ServiceSettings load_settings(const std::filesystem::path& file);

}  // namespace hosted
