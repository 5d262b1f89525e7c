#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <iostream>

#include "auth_service.h"
#include "caller.h"
#include "catalogue_holder.h"
#include "change_feed.h"
#include "data_service.h"
#include "hosted/service.h"
#include "realtime_hub.h"
#include "rest_query.h"

namespace hosted {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using Socket = websocket::stream<TlsStream>;

constexpr std::size_t kBodyLimit = 4 * 1024 * 1024;

struct Services {
  const ServiceSettings& settings;
  DataService& data;
  AuthService& auth;
  RealtimeHub& hub;
  asio::thread_pool& blocking;
};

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

Request to_request(const http::request<http::string_body>& req) {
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
  out.body = req.body();
  return out;
}

Answer route(Services& s, const Request& request) {
  auto under = [&](const std::string& prefix) { return request.path.rfind(prefix, 0) == 0; };
  try {
    if (under("/rest/v1")) return s.data.rest(request, request.path.substr(8));
    if (under("/auth/v1")) {
      Answer a = s.auth.handle(request, request.path.substr(8));
      a.headers.emplace_back("X-Supabase-Api-Version", "2024-01-01");
      return a;
    }
    if (under("/functions/v1/")) return s.data.function(request, request.path.substr(14));
  } catch (const std::exception& e) {
    std::cerr << "[hosted] " << request.method << " " << request.path << " failed: " << e.what() << "\n";
    return json_answer(503, R"({"code":"PGRST000","message":"The service could not reach its database"})");
  }
  return json_answer(404, R"({"message":"no route matched with those values"})");
}

// One realtime socket: reads client frames, writes queued messages in order.
class RealtimeSession : public MessageSink, public std::enable_shared_from_this<RealtimeSession> {
 public:
  RealtimeSession(Socket socket, ProtocolVersion version, Caller apikey_caller, RealtimeHub& hub)
      : socket_(std::move(socket)), version_(version), apikey_caller_(std::move(apikey_caller)), hub_(hub) {}

  void send(const PhoenixMessage& message) override {
    asio::post(socket_.get_executor(), [self = shared_from_this(), text = encode_frame(version_, message)]() mutable {
      self->outgoing_.push_back(std::move(text));
      if (self->outgoing_.size() == 1) self->write_next();
    });
  }

  asio::awaitable<void> run() {
    beast::flat_buffer buffer;
    try {
      for (;;) {
        co_await socket_.async_read(buffer, asio::use_awaitable);
        const std::string frame = beast::buffers_to_string(buffer.data());
        const bool binary = socket_.got_binary();
        buffer.consume(buffer.size());
        auto message = binary ? decode_binary_frame(frame) : decode_text_frame(version_, frame);
        if (message) hub_.handle(shared_from_this(), apikey_caller_, *message);
      }
    } catch (const std::exception&) {
    }
    hub_.disconnect(this);
  }

 private:
  void write_next() {
    socket_.text(true);
    socket_.async_write(asio::buffer(outgoing_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->outgoing_.clear();
        return;
      }
      self->outgoing_.pop_front();
      if (!self->outgoing_.empty()) self->write_next();
    });
  }

  Socket socket_;
  ProtocolVersion version_;
  Caller apikey_caller_;
  RealtimeHub& hub_;
  std::deque<std::string> outgoing_;
};

asio::awaitable<void> serve_realtime(Services& s, TlsStream stream, http::request<http::string_body> req) {
  const Request request = to_request(req);
  std::optional<std::string> apikey;
  ProtocolVersion version = ProtocolVersion::v1;
  for (const auto& [name, value] : parse_query_string(request.query)) {
    if (name == "apikey") apikey = value;
    if (name == "vsn" && value == "2.0.0") version = ProtocolVersion::v2;
  }
  auto caller = identify_caller(s.settings, apikey, std::nullopt, unix_now());
  if (auto* error = std::get_if<ApiError>(&caller)) {
    http::response<http::string_body> res{http::status::unauthorized, req.version()};
    res.set(http::field::content_type, "application/json");
    res.body() = error->body().dump();
    res.prepare_payload();
    co_await http::async_write(stream, res, asio::use_awaitable);
    co_return;
  }
  beast::get_lowest_layer(stream).expires_never();
  Socket socket(std::move(stream));
  socket.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  co_await socket.async_accept(req, asio::use_awaitable);
  auto session = std::make_shared<RealtimeSession>(std::move(socket), version, std::get<Caller>(caller), s.hub);
  co_await session->run();
}

asio::awaitable<void> serve_connection(Services& s, asio::ssl::context& tls, tcp::socket socket) {
  TlsStream stream(std::move(socket), tls);
  try {
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(30));
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    beast::flat_buffer buffer;
    for (;;) {
      beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(60));
      http::request_parser<http::string_body> parser;
      parser.body_limit(kBodyLimit);
      co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
      auto req = parser.release();
      if (websocket::is_upgrade(req) && req.target().starts_with("/realtime/v1/websocket")) {
        co_await serve_realtime(s, std::move(stream), std::move(req));
        co_return;
      }
      http::response<http::string_body> res{http::status::ok, req.version()};
      if (req.method() == http::verb::options) {
        res.result(http::status::no_content);
      } else {
        const Request request = to_request(req);
        Answer answer = co_await asio::co_spawn(
            s.blocking, [&]() -> asio::awaitable<Answer> { co_return route(s, request); }, asio::use_awaitable);
        res.result(static_cast<unsigned>(answer.status));
        for (const auto& [name, value] : answer.headers) res.set(name, value);
        res.body() = std::move(answer.body);
      }
      add_cors(res, req);
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      co_await http::async_write(stream, res, asio::use_awaitable);
      if (!res.keep_alive()) break;
    }
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(5));
    co_await stream.async_shutdown(asio::use_awaitable);
  } catch (const std::exception&) {
    // The peer went away or spoke something else than HTTPS: nothing to answer.
  }
}

asio::awaitable<void> accept_loop(Services& s, asio::ssl::context& tls, tcp::acceptor& acceptor) {
  for (;;) {
    tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
    socket.set_option(tcp::no_delay(true));
    asio::co_spawn(acceptor.get_executor(), serve_connection(s, tls, std::move(socket)), asio::detached);
  }
}

}  // namespace

int run_service(const std::filesystem::path& settings_file) {
  ServiceSettings settings;
  try {
    settings = load_settings(settings_file);
  } catch (const std::exception& e) {
    std::cerr << "[hosted] " << e.what() << "\n";
    return 2;
  }

  asio::ssl::context tls(asio::ssl::context::tls_server);
  try {
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_tlsv1 |
                    asio::ssl::context::no_tlsv1_1);
    tls.use_certificate_chain_file(settings.certificate_file);
    tls.use_private_key_file(settings.private_key_file, asio::ssl::context::pem);
  } catch (const std::exception& e) {
    std::cerr << "[hosted] cannot load the TLS certificate or key: " << e.what() << "\n";
    return 2;
  }

  Pool pool(settings.database, settings.database_connections);
  CatalogueHolder catalogue;
  try {
    auto lease = pool.acquire();
    catalogue.set(Catalogue::load(*lease));
  } catch (const std::exception& e) {
    std::cerr << "[hosted] cannot read the database schema: " << e.what() << "\n";
    return 1;
  }

  RealtimeHub hub(settings, catalogue);
  ChangeFeed feed(settings.database, hub, catalogue);
  DataService data(settings, pool, catalogue);
  AuthService auth(settings, pool);
  asio::thread_pool blocking(static_cast<std::size_t>(settings.database_connections));
  Services services{settings, data, auth, hub, blocking};

  asio::io_context io(1);
  tcp::acceptor acceptor(io);
  try {
    tcp::endpoint endpoint(asio::ip::make_address(settings.listen_host), static_cast<unsigned short>(settings.port));
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
  } catch (const std::exception& e) {
    std::cerr << "[hosted] cannot listen on " << settings.listen_host << ":" << settings.port << ": " << e.what()
              << "\n";
    return 1;
  }
  feed.start();
  asio::co_spawn(io, accept_loop(services, tls, acceptor), asio::detached);
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const beast::error_code&, int) { io.stop(); });
  std::cerr << "[hosted] listening on " << settings.public_url << "\n";
  io.run();
  feed.stop();
  blocking.join();
  return 0;
}

}  // namespace hosted
