#include "http_connection.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <array>

#include "api_error.h"
#include "realtime_socket.h"
#include "request_answer.h"
#include "service_context.h"

namespace hosted {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Browsers call from the page's own origin; the service answers every origin,
// as the hosted service does.
void add_cors(http::response<http::string_body>& res, const http::request<http::string_body>& req) {
  res.set(http::field::access_control_allow_origin, "*");
  res.set(http::field::access_control_allow_methods, "GET, POST, PATCH, PUT, DELETE, OPTIONS");
  auto wanted = req.find(http::field::access_control_request_headers);
  res.set(http::field::access_control_allow_headers,
          wanted != req.end() ? std::string(wanted->value())
                              : "authorization, apikey, content-type, x-client-info, x-store-id, accept-profile, "
                                "content-profile, prefer, x-supabase-api-version");
  res.set(http::field::access_control_expose_headers, "Content-Range, X-Supabase-Api-Version");
  res.set(http::field::access_control_max_age, "86400");
}

Request to_request(const http::request<http::string_body>& req, const std::string& client_address) {
  Request out;
  out.method = std::string(req.method_string());
  const std::string target(req.target());
  auto q = target.find('?');
  out.path = target.substr(0, q);
  if (q != std::string::npos) out.query = target.substr(q + 1);
  for (const auto& field : req) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers[name] = std::string(field.value());
  }
  // The service is its own gateway: the peer's address is the one the
  // database sees, whatever the client claimed.
  out.headers["x-forwarded-for"] = client_address;
  out.client_address = client_address;
  out.body = req.body();
  return out;
}

// 413 for a request whose body is larger than the service accepts.
http::response<http::string_body> body_too_large(unsigned version, int limit) {
  http::response<http::string_body> res{http::status::payload_too_large, version};
  res.set(http::field::content_type, "application/json; charset=utf-8");
  res.body() = ApiError(413, "request_too_large", "Request body too large",
                        "At most " + std::to_string(limit) + " bytes are accepted")
                   .body()
                   .dump();
  res.keep_alive(false);
  res.prepare_payload();
  return res;
}

// Reads and drops what the client still sends after an early answer (at most
// `bytes`, within the stream's time limit), so that it reads the answer
// rather than a connection reset under its feet.
asio::awaitable<void> drain(TlsChannel& stream, std::size_t bytes) {
  std::array<char, 16 * 1024> scratch;
  beast::error_code ec;
  for (std::size_t read = 0; read < bytes && !ec;)
    read += co_await stream.async_read_some(asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
}

// 400 for a request whose body this service cannot delimit; the connection
// closes after it, since the rest of the bytes cannot be read as requests.
http::response<http::string_body> unreadable_body(unsigned version) {
  http::response<http::string_body> res{http::status::bad_request, version};
  res.set(http::field::content_type, "application/json; charset=utf-8");
  res.body() = R"({"message":"Transfer-Encoding must end in chunked"})";
  res.keep_alive(false);
  res.prepare_payload();
  return res;
}

}  // namespace

asio::awaitable<void> serve_connection(Services& s, asio::ssl::context& tls, asio::ip::tcp::socket socket) {
  beast::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  if (ec) co_return;
  const std::string address = peer.address().to_string();
  const ServiceLimits& limits = s.settings.limits;
  auto slot = s.slots.take(address, limits.connections_per_address);
  if (!slot) co_return;  // the address holds its share: the socket closes unanswered
  TlsChannel stream(std::move(socket), tls);
  try {
    stream.expires_after(std::chrono::seconds(limits.handshake_seconds));
    co_await stream.async_handshake(asio::use_awaitable);
    beast::flat_buffer buffer;
    for (;;) {
      // The wait for a request and its arrival share one limit: idle and
      // slow clients are closed alike.
      stream.expires_after(std::chrono::seconds(limits.request_seconds));
      http::request_parser<http::string_body> parser;
      parser.body_limit(static_cast<std::uint64_t>(limits.request_body_bytes));
      beast::error_code read_error;
      co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, read_error));
      if (!read_error && parser.get().count(http::field::transfer_encoding) && !parser.chunked()) {
        co_await http::async_write(stream, unreadable_body(parser.get().version()), asio::use_awaitable);
        break;
      }
      if (!read_error && !parser.is_done())
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, read_error));
      if (read_error == http::error::body_limit) {
        co_await http::async_write(stream, body_too_large(parser.get().version(), limits.request_body_bytes),
                                   asio::use_awaitable);
        stream.expires_after(std::chrono::seconds(limits.handshake_seconds));
        co_await drain(stream, 4 * static_cast<std::size_t>(limits.request_body_bytes) + (1 << 20));
        break;
      }
      if (read_error) throw beast::system_error(read_error);
      auto req = parser.release();
      http::response<http::string_body> res{http::status::ok, req.version()};
      if (beast::websocket::is_upgrade(req) && req.target().starts_with("/realtime/v1/websocket")) {
        auto caller = realtime_caller(s.settings, req.target());
        if (auto* known = std::get_if<Caller>(&caller)) {
          co_await serve_realtime(s, std::move(stream), std::move(req), std::move(*known));
          co_return;
        }
        // A key of no project: the upgrade is refused.
        const auto refused = error_answer(std::get<ApiError>(caller));
        res.result(static_cast<unsigned>(refused.status));
        for (const auto& [name, value] : refused.headers) res.set(name, value);
        res.body() = refused.body;
        res.keep_alive(false);
      } else if (req.method() == http::verb::options) {
        res.result(http::status::no_content);
      } else {
        stream.expires_never();
        const Request request = to_request(req, address);
        Answer answered = co_await answer_request(s, request);
        res.result(static_cast<unsigned>(answered.status));
        for (const auto& [name, value] : answered.headers) res.set(name, value);
        res.body() = std::move(answered.body);
      }
      add_cors(res, req);
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      stream.expires_after(std::chrono::seconds(limits.request_seconds));
      co_await http::async_write(stream, res, asio::use_awaitable);
      if (!res.keep_alive()) break;
    }
    stream.expires_after(std::chrono::seconds(5));
    co_await stream.async_shutdown(asio::use_awaitable);
  } catch (const std::exception&) {
    // The peer went away, took too long or spoke something else than HTTPS: nothing to answer.
  }
}

}  // namespace hosted
