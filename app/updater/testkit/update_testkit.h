#pragma once
// What the updater's tests play: a signing key made for the test (no private
// key is ever kept in the repository) and a small HTTPS server on 127.0.0.1
// that serves scripted answers and notes every request.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace update_testkit {

// An Ed25519 key pair in the minisign formats.
class SigningKey {
 public:
  SigningKey();  // a new random key

  // The base64 text of the public key file, as a build carries it.
  std::string public_key_setting() const;

  enum class Mode { hashed, whole_file };  // "ED" (BLAKE2b-512) or "Ed"
  // The text of a ".minisig" file over `message`.
  std::string sign(const std::string& message, Mode mode = Mode::hashed,
                   const std::string& trusted_comment = "timestamp:1700000000\tfile:mirelund_pos") const;

 private:
  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

// A self-signed certificate for 127.0.0.1, written into `dir` as
// "server.pem" and "server.key".
struct Certificate {
  std::filesystem::path certificate;
  std::filesystem::path key;
};
Certificate make_certificate(const std::filesystem::path& dir);

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string body = {};
  // The connection is dropped after this many bytes of the body (the
  // Content-Length still tells the whole body).
  std::optional<std::size_t> cut_after = {};
};

struct Request {
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::optional<std::string> header(const std::string& name) const;
};

class HttpsServer {
 public:
  explicit HttpsServer(const Certificate& certificate);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const;
  std::string url(const std::string& path) const;  // https://127.0.0.1:PORT + path

  // Answers requests for `path` (any other path: 404).
  void route(const std::string& path, Response response);
  std::vector<Request> requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace update_testkit
