#pragma once
// The service's settings, read from one JSON file that the setup script
// writes with freshly generated secrets. Nothing secret has a default.

#include <filesystem>
#include <string>

namespace hosted {

// What one client may hold or ask for. Optional in the settings file under
// "limits"; the defaults suit a POS shop and the test suites on loopback.
struct ServiceLimits {
  int connections_per_address = 128;  // open connections of one client address
  int handshake_seconds = 10;         // for the TLS handshake
  int request_seconds = 30;           // for a whole request to arrive, and idle between requests
  int heartbeat_seconds = 60;         // a realtime socket silent this long is closed
  int realtime_queue_bytes = 4 * 1024 * 1024;    // unsent messages of one socket before it is closed
  int realtime_message_bytes = 1024 * 1024;      // largest message a client may send on a socket
  int request_body_bytes = 1024 * 1024;          // largest request body (larger: 413)
  // The interface opens one socket per window (two) with two channels each:
  // the limits leave room for reconnections and a rebuilt channel.
  int channels_per_socket = 10;
  int sockets_per_session = 8;        // realtime sockets with channels of one session's tokens
  int statement_timeout_ms = 8000;    // every statement of a request
  int read_statement_timeout_ms = 2000;  // every statement of a table read, and of a caller without a session
  int signups_per_minute = 120;       // anonymous sign-ups of one client address
  int user_metadata_bytes = 1024;     // of a sign-up's "data"
  int connections_per_session = 3;    // database connections one session's requests hold at once
  int connections_per_device = 3;     // ... requests naming one device's order token
  int connections_per_store = 4;      // ... requests naming one store
  int read_connections = 3;           // database connections table reads hold at once
  int list_connections = 2;           // ... the past orders list and reports of a day or two
  int report_connections = 2;         // ... reports of longer ranges
  int unpaired_connections = 2;      // ... calls of callers without a paired session
  int report_waiting_per_store = 16;  // calls of one store waiting in a report lane (more: answered at once)
  int waiting_per_address = 16;       // anonymous requests of one address waiting in a lane (more: answered at once)
  int connection_wait_ms = 10000;     // longest wait of a request for a connection
};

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
  ServiceLimits limits;
};

// Throws std::runtime_error naming the missing or invalid settings.
ServiceSettings load_settings(const std::filesystem::path& file);

}  // namespace hosted
