#include "update_testkit.h"

#include <sodium.h>
#include <strings.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/process.h"

namespace update_testkit {

namespace {

std::string base64(const void* data, std::size_t length) {
  std::string text(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), static_cast<const unsigned char*>(data), length,
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return text;
}

std::string detached(const std::string& message, const std::array<std::uint8_t, 64>& secret) {
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret.data());
  return std::string(reinterpret_cast<const char*>(signature.data()), signature.size());
}

}  // namespace

SigningKey::SigningKey() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string SigningKey::public_key_setting() const {
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
  raw.append(reinterpret_cast<const char*>(public_key_.data()), public_key_.size());
  const std::string file = "untrusted comment: minisign public key of a test\n" + base64(raw.data(), raw.size()) + "\n";
  return base64(file.data(), file.size());
}

std::string SigningKey::sign(const std::string& message, Mode mode, const std::string& trusted_comment) const {
  std::string signed_bytes = message;
  if (mode == Mode::hashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    signed_bytes.assign(reinterpret_cast<const char*>(hash.data()), hash.size());
  }
  const std::string signature = detached(signed_bytes, secret_key_);
  std::string raw = mode == Mode::hashed ? "ED" : "Ed";
  raw.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
  raw += signature;
  const std::string global = detached(signature + trusted_comment, secret_key_);
  return "untrusted comment: signature from a test key\n" + base64(raw.data(), raw.size()) +
         "\ntrusted comment: " + trusted_comment + "\n" + base64(global.data(), global.size()) + "\n";
}

Certificate make_certificate(const std::filesystem::path& dir) {
  Certificate made{dir / "server.pem", dir / "server.key"};
  auto done = platform::run_and_capture(
      {"openssl",
       {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", made.key.string(), "-out",
        made.certificate.string()},
       {}},
      std::chrono::seconds(30));
  if (!done || done->exit_code != 0) throw std::runtime_error("openssl cannot make a certificate");
  return made;
}

std::optional<std::string> Request::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return std::nullopt;
}

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct HttpsServer::State {
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  mutable std::mutex mutex;
  std::map<std::string, Response> routes;
  std::vector<Request> requests;
  std::thread thread;
  int port = 0;

  void accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      serve(std::move(socket));
      accept();
    });
  }

  void serve(tcp::socket socket) {
    boost::system::error_code ec;
    asio::ssl::stream<tcp::socket> stream(std::move(socket), tls);
    stream.handshake(asio::ssl::stream_base::server, ec);
    if (ec) return;
    beast::flat_buffer buffer;
    http::request<http::string_body> received;
    http::read(stream, buffer, received, ec);
    if (ec) return;
    Request request{std::string(received.target()), {}};
    for (const auto& field : received) request.headers.emplace_back(field.name_string(), field.value());
    Response response{404, {}, "not found", std::nullopt};
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
      if (auto found = routes.find(request.target); found != routes.end()) response = found->second;
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " Scripted\r\nContent-Length: " +
                       std::to_string(response.body.size()) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    asio::write(stream, asio::buffer(head), ec);
    const std::size_t sent = response.cut_after ? std::min(*response.cut_after, response.body.size()) : response.body.size();
    if (!ec) asio::write(stream, asio::buffer(response.body.data(), sent), ec);
    if (response.cut_after) {
      stream.lowest_layer().close(ec);  // gone mid-body, as a broken line leaves it
      return;
    }
    stream.shutdown(ec);
  }
};

HttpsServer::HttpsServer(const Certificate& certificate) : state_(std::make_unique<State>()) {
  state_->tls.use_certificate_chain_file(certificate.certificate.string());
  state_->tls.use_private_key_file(certificate.key.string(), asio::ssl::context::pem);
  state_->port = state_->acceptor.local_endpoint().port();
  state_->accept();
  state_->thread = std::thread([this] { state_->io.run(); });
}

HttpsServer::~HttpsServer() {
  asio::post(state_->io, [this] {
    boost::system::error_code ignored;
    state_->acceptor.close(ignored);
  });
  state_->thread.join();
}

int HttpsServer::port() const { return state_->port; }

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port()) + path;
}

void HttpsServer::route(const std::string& path, Response response) {
  std::lock_guard lock(state_->mutex);
  state_->routes[path] = std::move(response);
}

std::vector<Request> HttpsServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

}  // namespace update_testkit
