#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <malloc.h>

#include <array>
#include <deque>
#include <iostream>
#include <map>
#include <utility>

#include "admission.h"
#include "auth_service.h"
#include "caller.h"
#include "catalogue_holder.h"
#include "change_feed.h"
#include "client_input.h"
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

// Open connections per client address; touched on the network thread only.
class AddressSlots {
 public:
  class Slot {
   public:
    Slot(AddressSlots& owner, std::string address) : owner_(owner), address_(std::move(address)) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() {
      if (--owner_.open_[address_] == 0) owner_.open_.erase(address_);
      ++owner_.closed_;
    }

   private:
    AddressSlots& owner_;
    std::string address_;
  };

  // A slot for one more connection of the address, or none when it holds its share.
  std::unique_ptr<Slot> take(const std::string& address, int limit) {
    int& open = open_[address];
    if (open >= limit) {
      if (open == 0) open_.erase(address);
      return nullptr;
    }
    ++open;
    return std::make_unique<Slot>(*this, address);
  }

  // Connections closed since the last call.
  int take_closed() { return std::exchange(closed_, 0); }

 private:
  std::map<std::string, int> open_;
  int closed_ = 0;
};

// What closed connections held (TLS state, buffers, coroutine frames; about
// 100 KB each) is freed inside the allocator's heap, which keeps it: after a
// flood of connections the service stayed hundreds of megabytes larger for
// good. Once many connections have closed, the free memory goes back to the
// system.
asio::awaitable<void> return_memory_of_closed_connections(AddressSlots& slots) {
  asio::steady_timer tick(co_await asio::this_coro::executor);
  for (;;) {
    tick.expires_after(std::chrono::seconds(2));
    co_await tick.async_wait(asio::use_awaitable);
    if (slots.take_closed() >= 64) malloc_trim(0);
  }
}

struct Services {
  const ServiceSettings& settings;
  DataService& data;
  AuthService& auth;
  RealtimeHub& hub;
  asio::thread_pool& blocking;
  Admission admission;
  AddressSlots slots{};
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

Answer route(Services& s, const Request& request) {
  auto under = [&](const std::string& prefix) { return request.path.rfind(prefix, 0) == 0; };
  // Header values travel into the database as JSON text, which must be UTF-8.
  for (const auto& [name, value] : request.headers)
    if (!valid_utf8(value)) return json_answer(400, R"({"message":"Request header values must be UTF-8"})");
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
// A client that stops reading is closed once its unsent messages pass the
// queue limit, so that nobody makes the service hold messages for ever.
class RealtimeSession : public MessageSink, public std::enable_shared_from_this<RealtimeSession> {
 public:
  RealtimeSession(Socket socket, ProtocolVersion version, Caller apikey_caller, Services& services)
      : socket_(std::move(socket)), version_(version), apikey_caller_(std::move(apikey_caller)), services_(services) {}

  void send(const PhoenixMessage& message) override {
    asio::post(socket_.get_executor(), [self = shared_from_this(), text = encode_frame(version_, message)]() mutable {
      self->enqueue(std::move(text));
    });
  }

  asio::awaitable<void> run() {
    auto self = shared_from_this();
    beast::flat_buffer buffer;
    try {
      for (;;) {
        co_await socket_.async_read(buffer, asio::use_awaitable);
        const std::string frame = beast::buffers_to_string(buffer.data());
        const bool binary = socket_.got_binary();
        buffer.consume(buffer.size());
        auto message = binary ? decode_binary_frame(frame) : decode_text_frame(version_, frame);
        if (!message) continue;
        if (RealtimeHub::reads_database(*message)) {
          // The session's pairing is looked up in the database: off the network thread.
          co_await asio::co_spawn(
              services_.blocking,
              [&]() -> asio::awaitable<void> {
                services_.hub.handle(self, apikey_caller_, *message);
                co_return;
              },
              asio::use_awaitable);
        } else {
          services_.hub.handle(self, apikey_caller_, *message);
        }
      }
    } catch (const std::exception&) {
    }
    services_.hub.disconnect(this);
  }

 private:
  void enqueue(std::string text) {
    if (closed_) return;
    queued_bytes_ += text.size();
    if (queued_bytes_ > static_cast<std::size_t>(services_.settings.limits.realtime_queue_bytes)) {
      // The client has fallen behind: it is closed rather than buffered for.
      // The message being written stays until its write ends.
      closed_ = true;
      if (!outgoing_.empty()) outgoing_.erase(outgoing_.begin() + 1, outgoing_.end());
      beast::get_lowest_layer(socket_).close();
      return;
    }
    outgoing_.push_back(std::move(text));
    if (outgoing_.size() == 1) write_next();
  }

  void write_next() {
    socket_.text(true);
    socket_.async_write(asio::buffer(outgoing_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec || self->closed_) {
        self->closed_ = true;
        self->outgoing_.clear();
        return;
      }
      self->queued_bytes_ -= self->outgoing_.front().size();
      self->outgoing_.pop_front();
      if (!self->outgoing_.empty()) self->write_next();
    });
  }

  Socket socket_;
  ProtocolVersion version_;
  Caller apikey_caller_;
  Services& services_;
  std::deque<std::string> outgoing_;
  std::size_t queued_bytes_ = 0;
  bool closed_ = false;
};

asio::awaitable<void> serve_realtime(Services& s, TlsStream stream, http::request<http::string_body> req,
                                     const std::string& client_address) {
  const Request request = to_request(req, client_address);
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
  const ServiceLimits& limits = s.settings.limits;
  beast::get_lowest_layer(stream).expires_never();
  Socket socket(std::move(stream));
  // A socket is alive while its client talks: the client library sends a
  // heartbeat every 25 s. Pings of the service would be answered by the
  // client's network stack alone, so none are sent.
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = std::chrono::seconds(limits.handshake_seconds);
  timeout.idle_timeout = std::chrono::seconds(limits.heartbeat_seconds);
  timeout.keep_alive_pings = false;
  socket.set_option(timeout);
  socket.read_message_max(static_cast<std::uint64_t>(limits.realtime_message_bytes));
  co_await socket.async_accept(req, asio::use_awaitable);
  auto session = std::make_shared<RealtimeSession>(std::move(socket), version, std::get<Caller>(caller), s);
  co_await session->run();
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
asio::awaitable<void> drain(TlsStream& stream, std::size_t bytes) {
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

asio::awaitable<void> serve_connection(Services& s, asio::ssl::context& tls, tcp::socket socket) {
  beast::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  if (ec) co_return;
  const std::string address = peer.address().to_string();
  const ServiceLimits& limits = s.settings.limits;
  auto slot = s.slots.take(address, limits.connections_per_address);
  if (!slot) co_return;  // the address holds its share: the socket closes unanswered
  TlsStream stream(std::move(socket), tls);
  try {
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(limits.handshake_seconds));
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    beast::flat_buffer buffer;
    for (;;) {
      // The wait for a request and its arrival share one limit: idle and
      // slow clients are closed alike.
      beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(limits.request_seconds));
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
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(limits.handshake_seconds));
        co_await drain(stream, 4 * static_cast<std::size_t>(limits.request_body_bytes) + (1 << 20));
        break;
      }
      if (read_error) throw beast::system_error(read_error);
      auto req = parser.release();
      if (websocket::is_upgrade(req) && req.target().starts_with("/realtime/v1/websocket")) {
        co_await serve_realtime(s, std::move(stream), std::move(req), address);
        co_return;
      }
      http::response<http::string_body> res{http::status::ok, req.version()};
      if (req.method() == http::verb::options) {
        res.result(http::status::no_content);
      } else {
        const Request request = to_request(req, address);
        beast::get_lowest_layer(stream).expires_never();
        // The request waits here, on the network thread, for its turn on a
        // database connection: no worker thread is held while it waits.
        auto ticket = co_await s.admission.enter(claim_of(s.settings, request));
        Answer answer = json_answer(504, connection_wait_error().body().dump());
        if (ticket) {
          answer = co_await asio::co_spawn(
              s.blocking, [&]() -> asio::awaitable<Answer> { co_return route(s, request); }, asio::use_awaitable);
          ticket.reset();
        }
        res.result(static_cast<unsigned>(answer.status));
        for (const auto& [name, value] : answer.headers) res.set(name, value);
        res.body() = std::move(answer.body);
      }
      add_cors(res, req);
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(limits.request_seconds));
      co_await http::async_write(stream, res, asio::use_awaitable);
      if (!res.keep_alive()) break;
    }
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(5));
    co_await stream.async_shutdown(asio::use_awaitable);
  } catch (const std::exception&) {
    // The peer went away, took too long or spoke something else than HTTPS: nothing to answer.
  }
}

asio::awaitable<void> accept_loop(Services& s, asio::ssl::context& tls, tcp::acceptor& acceptor) {
  asio::steady_timer pause(acceptor.get_executor());
  bool failing = false;
  for (;;) {
    beast::error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) {
      // Out of file descriptors or memory, or a connection reset before it
      // was taken: the service keeps listening and tries again shortly.
      if (!failing) std::cerr << "[hosted] accepting connections failed: " << ec.message() << "; retrying\n";
      failing = true;
      pause.expires_after(std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    if (failing) std::cerr << "[hosted] accepting connections again\n";
    failing = false;
    socket.set_option(tcp::no_delay(true), ec);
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

  Pool pool(settings.database, settings.database_connections, settings.limits.statement_timeout_ms,
            settings.limits.connection_wait_ms);
  CatalogueHolder catalogue;
  try {
    auto lease = pool.acquire();
    catalogue.set(Catalogue::load(*lease));
  } catch (const std::exception& e) {
    std::cerr << "[hosted] cannot read the database schema: " << e.what() << "\n";
    return 1;
  }

  RealtimeHub hub(settings, catalogue, pool);
  ChangeFeed feed(settings.database, hub, catalogue);
  DataService data(settings, pool, catalogue);
  AuthService auth(settings, pool);
  asio::thread_pool blocking(static_cast<std::size_t>(settings.database_connections));
  Services services{settings, data, auth, hub, blocking, Admission(admission_limits(settings))};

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
  asio::co_spawn(io, return_memory_of_closed_connections(services.slots), asio::detached);
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const beast::error_code&, int) { io.stop(); });
  std::cerr << "[hosted] listening on " << settings.public_url << "\n";
  io.run();
  feed.stop();
  blocking.join();
  return 0;
}

}  // namespace hosted
