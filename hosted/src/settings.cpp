/*
 * Reads the settings file once into a ServiceSettings whose fields start at their defaults, and
 * throws std::runtime_error if the result cannot be used. Small lambdas copy values by key and
 * gather the names of bad settings in one shared string, so a single error lists them together.
 * The messages name settings and never show their values.
 */
#include "settings.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace hosted {

ServiceSettings load_settings(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the settings file " + file.string());
  // With exceptions switched off, a syntax error yields a discarded value, which is not an object;
  // broken JSON and a top-level array therefore end in the same message.
  auto json = nlohmann::json::parse(in, nullptr, false);
  if (!json.is_object()) throw std::runtime_error("the settings file " + file.string() + " is not a JSON object");

  ServiceSettings s;
  std::string missing;
  // An absent, empty or non-string value counts as not given: a required key is then reported, an
  // optional one keeps its default.
  auto text = [&](const char* key, std::string& into, bool required) {
    auto it = json.find(key);
    if (it != json.end() && it->is_string() && !it->get<std::string>().empty()) {
      into = it->get<std::string>();
    } else if (required) {
      missing += (missing.empty() ? "" : ", ") + std::string(key);
    }
  };
  // A value that is not an integer leaves the default in place. A port written as "8080" in quotes
  // thus stays 0 and is caught by the range check further down.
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
  // Without a "limits" object all the defaults stand.
  if (auto limits = json.find("limits"); limits != json.end() && limits->is_object()) {
    // Stricter than the lambdas above: a key that is present but wrong is an error, not a reason
    // to keep the default. The type is tested first because get throws on a string. The range is
    // tested as long long, so 3000000000 is refused before it could be narrowed; the upper bound
    // fits an int.
    auto limit = [&](const char* key, int& into) {
      auto it = limits->find(key);
      if (it == limits->end()) return;
      if (!it->is_number_integer() || it->get<long long>() <= 0 || it->get<long long>() > 1'000'000'000)
        missing += (missing.empty() ? "" : ", ") + std::string("limits.") + key;
      else
        into = it->get<int>();
    };
    ServiceLimits& l = s.limits;
    limit("connections_per_address", l.connections_per_address);
    limit("handshake_seconds", l.handshake_seconds);
    limit("request_seconds", l.request_seconds);
    limit("heartbeat_seconds", l.heartbeat_seconds);
    limit("realtime_queue_bytes", l.realtime_queue_bytes);
    limit("realtime_message_bytes", l.realtime_message_bytes);
    limit("request_body_bytes", l.request_body_bytes);
    limit("channels_per_socket", l.channels_per_socket);
    limit("sockets_per_session", l.sockets_per_session);
    limit("statement_timeout_ms", l.statement_timeout_ms);
    limit("signups_per_minute", l.signups_per_minute);
    limit("user_metadata_bytes", l.user_metadata_bytes);
    limit("read_statement_timeout_ms", l.read_statement_timeout_ms);
    limit("connections_per_session", l.connections_per_session);
    limit("connections_per_device", l.connections_per_device);
    limit("connections_per_store", l.connections_per_store);
    limit("read_connections", l.read_connections);
    limit("list_connections", l.list_connections);
    limit("report_connections", l.report_connections);
    limit("unpaired_connections", l.unpaired_connections);
    limit("report_waiting_per_store", l.report_waiting_per_store);
    limit("waiting_per_address", l.waiting_per_address);
    limit("connection_wait_ms", l.connection_wait_ms);
  }
  // The default port is 0, so this also reports a port that was left out.
  if (s.port <= 0 || s.port > 65535) missing += (missing.empty() ? "" : ", ") + std::string("port");
  // Comes before the length check, so an absent jwt_secret is reported as missing rather than as
  // too short.
  if (!missing.empty()) throw std::runtime_error("settings missing or invalid in " + file.string() + ": " + missing);
  // size() counts bytes, so characters outside ASCII count more than once.
  if (s.jwt_secret.size() < 32) throw std::runtime_error("jwt_secret must have at least 32 characters");
  return s;
}

}  // namespace hosted
