// The service's start: settings, TLS, the database pool and lanes, the
// realtime hub and change feed, and the loop that accepts connections (each
// served by http_connection.cpp).
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <malloc.h>

#include <iostream>

#include "catalogue_holder.h"
#include "change_feed.h"
#include "hosted/service.h"
#include "http_connection.h"
#include "service_context.h"

namespace hosted {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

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

asio::awaitable<void> accept_loop(Services& s, asio::ssl::context& tls, tcp::acceptor& acceptor) {
  asio::steady_timer pause(acceptor.get_executor());
  bool failing = false;
  for (;;) {
    boost::system::error_code ec;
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

  // One connection each for the admission's reads of sessions' pairings and
  // for realtime's database work, beside the requests' pool.
  DatabaseLane pairing_lane(settings, 1);
  DatabaseLane realtime_lane(settings, 1);
  PairingChecks pairings;
  RealtimeHub hub(settings, catalogue, realtime_lane.pool, pairings);
  ChangeFeed feed(settings.database, hub, catalogue, [&](const std::vector<std::string>& users) {
    pairings.forget(users);
    asio::post(realtime_lane.threads, [&hub, users] { hub.recheck(users); });
  });
  DataService data(settings, pool, catalogue);
  AuthService auth(settings, pool);
  asio::thread_pool requests(static_cast<std::size_t>(settings.database_connections));
  asio::thread_pool parsing(1);
  Services services{settings, data, auth, hub, pairings, requests, parsing, pairing_lane, realtime_lane,
                    Admission(admission_limits(settings))};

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
  signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
  std::cerr << "[hosted] listening on " << settings.public_url << "\n";
  io.run();
  feed.stop();
  requests.join();
  parsing.join();
  realtime_lane.threads.join();
  pairing_lane.threads.join();
  return 0;
}

}  // namespace hosted
