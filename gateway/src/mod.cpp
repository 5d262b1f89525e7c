// The relay's task: bind, accept every connection from the shop's network
// that may have a place, serve it (ws.h), and stop on request.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

#include "channel.h"
#include "gateway/lan_bus.h"
#include "listening.h"
#include "peer.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "shares.h"
#include "ws.h"

namespace gateway {

using asio::ip::tcp;

// What the relay's tasks share: the channel, and the bookkeeping that lets
// stop() close every listener and connection and wait for their tasks.
struct LanBus::State {
  State(asio::any_io_executor e, std::string a, LanBusLimits l)
      : executor(std::move(e)), address(std::move(a)), limits(l) {}

  // A task counts from its spawn until its coroutine ends.
  std::uint64_t begin_task() {
    std::lock_guard lock(mutex);
    ++running;
    return ++last_task;
  }
  // How stop() ends the task; false when the relay is already stopping.
  bool set_closer(std::uint64_t task, std::function<void()> closer) {
    std::lock_guard lock(mutex);
    if (stopped || dropped_before_start.erase(task) > 0) return false;
    closers.emplace(task, std::move(closer));
    return true;
  }
  void end_task(std::uint64_t task) {
    std::lock_guard lock(mutex);
    closers.erase(task);
    --running;
    changed.notify_all();
  }
  void set_listening(std::optional<std::uint16_t> bound) {
    std::lock_guard lock(mutex);
    listening = bound ? Listening::bound : Listening::failed;
    port = bound.value_or(0);
    changed.notify_all();
  }
  bool is_stopped() {
    std::lock_guard lock(mutex);
    return stopped;
  }
  // A connection counts from its accept until its task ends, or until it is
  // dropped to make room for another. What its admission was; the one that
  // gave way for it, if any, is closed.
  ConnectionShares::Admission take_connection(std::uint64_t task, const asio::ip::address& peer) {
    std::function<void()> close_dropped;
    ConnectionShares::Admission admission;
    {
      std::lock_guard lock(mutex);
      admission = shares.admit(task, peer, ConnectionShares::Clock::now());
      if (!admission.dropped) return admission;
      const auto closer = closers.find(admission.dropped->connection);
      if (closer != closers.end()) {
        close_dropped = closer->second;
      } else {
        dropped_before_start.insert(admission.dropped->connection);  // its task ends as it starts
      }
    }
    if (close_dropped) close_dropped();
    return admission;
  }
  void touch_connection(std::uint64_t task) {
    std::lock_guard lock(mutex);
    shares.touch(task, ConnectionShares::Clock::now());
  }
  void establish_connection(std::uint64_t task) {
    std::lock_guard lock(mutex);
    shares.establish(task);
  }
  void release_connection(std::uint64_t task) {
    std::lock_guard lock(mutex);
    shares.release(task);
    dropped_before_start.erase(task);
  }

  const asio::any_io_executor executor;
  const std::string address;
  const LanBusLimits limits;
  LanBusChannel channel;

  std::mutex mutex;
  std::condition_variable changed;
  enum class Listening { pending, bound, failed } listening = Listening::pending;
  std::uint16_t port = 0;
  bool stopped = false;
  std::size_t running = 0;
  ConnectionShares shares{limits};
  std::set<std::uint64_t> dropped_before_start;
  std::uint64_t last_task = 0;
  std::map<std::uint64_t, std::function<void()>> closers;
};

namespace {

using State = LanBus::State;
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// Ends the task's count however its coroutine leaves.
struct TaskEnd {
  State& state;
  std::uint64_t task;
  ~TaskEnd() { state.end_task(task); }
};

template <class MakeTask>
void spawn_task(const std::shared_ptr<State>& state, const asio::any_io_executor& executor, MakeTask make) {
  const std::uint64_t task = state->begin_task();
  asio::co_spawn(executor, make(task), asio::detached);
}

// A closer that runs `close` on the object's own strand, if it still exists.
template <class T>
std::function<void()> closer_on_strand(const std::shared_ptr<T>& object, asio::any_io_executor strand,
                                       void (*close)(T&)) {
  return [weak = std::weak_ptr<T>(object), strand, close] {
    asio::post(strand, [weak, close] {
      if (auto alive = weak.lock()) close(*alive);
    });
  };
}

std::string error_text(const boost::system::error_code& error) {
  if (error.category() == boost::system::system_category()) return platform::os_error_text(error.value());
  return error.message();
}

void fatal(const std::string& text) { std::cerr << "[gateway] fatal: " + text + "\n" << std::flush; }

// Gives the connection's place back however its coroutine leaves.
struct ConnectionEnd {
  State& state;
  std::uint64_t task;
  ~ConnectionEnd() { state.release_connection(task); }
};

asio::awaitable<void> run_connection(std::shared_ptr<State> state, std::uint64_t task, tcp::socket socket) {
  TaskEnd end{*state, task};
  ConnectionEnd place{*state, task};
  const asio::any_io_executor strand = socket.get_executor();
  ClientHooks hooks{
      .activity = [state = state.get(), task] { state->touch_connection(task); },
      .established = [state = state.get(), task] { state->establish_connection(task); },
  };
  auto connection = make_connection(std::move(socket), state->limits, std::move(hooks));
  auto closer = closer_on_strand<Connection>(connection, strand, close_connection);
  if (!state->set_closer(task, closer)) co_return;
  co_await serve_connection(std::move(connection), state->channel, std::move(closer));
}

// "host:port", the host a name, an IPv4 address or a bracketed IPv6 address.
std::optional<std::pair<std::string, std::uint16_t>> split_address(const std::string& address) {
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::uint16_t port = 0;
  const char* first = address.data() + colon + 1;
  const char* last = address.data() + address.size();
  auto [end, error] = std::from_chars(first, last, port);
  if (error != std::errc() || end != last || first == last) return std::nullopt;
  return std::pair{host, port};
}

// Like acceptor.open(), but close-on-exec from the start: a program started
// by this one (the web view's processes) must never hold the relay's port.
void open_close_on_exec(tcp::acceptor& acceptor, const tcp& protocol, boost::system::error_code& error) {
  const auto opened = platform::open_private_stream_socket(protocol.family(), protocol.protocol());
  if (opened.error != 0) {
    error.assign(opened.error, boost::system::system_category());
    return;
  }
  acceptor.assign(protocol, static_cast<tcp::acceptor::native_handle_type>(opened.handle), error);
  if (error) platform::close_socket(opened.handle);
}

// Tries each address the text resolves to and keeps the first that binds.
asio::awaitable<std::optional<std::string>> bind_listener(tcp::acceptor& acceptor, const std::string& address) {
  const auto parts = split_address(address);
  if (!parts) co_return "invalid socket address";
  tcp::resolver resolver(acceptor.get_executor());
  auto [resolve_error, results] = co_await resolver.async_resolve(
      parts->first, std::to_string(parts->second), tcp::resolver::numeric_service, kNoThrow);
  if (resolve_error && resolve_error != asio::error::host_not_found) co_return error_text(resolve_error);
  boost::system::error_code last_error;
  for (const auto& entry : results) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    open_close_on_exec(acceptor, entry.endpoint().protocol(), last_error);
    if (!last_error) set_listening_options(acceptor, last_error);
    if (!last_error) acceptor.bind(entry.endpoint(), last_error);
    if (!last_error) acceptor.listen(1024, last_error);
    if (!last_error) co_return std::nullopt;
  }
  boost::system::error_code ignored;
  acceptor.close(ignored);
  if (!last_error) co_return "could not resolve to any address";
  co_return error_text(last_error);
}

// The listening socket, the wait for its connections, and the pause after a
// failed accept; stop() ends all three.
struct Listener {
  explicit Listener(const asio::any_io_executor& strand) : acceptor(strand), connections(strand), retry(strand) {}
  void close() {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    connections.cancel();
    retry.cancel();
  }
  tcp::acceptor acceptor;
  ConnectionWait connections;
  asio::steady_timer retry;
};

// The next connection, accepted close-on-exec from the start so that no
// program started meanwhile (the web view's processes) inherits it. Empty
// when the client gave up before it was accepted.
asio::awaitable<std::pair<boost::system::error_code, std::optional<tcp::socket>>> accept_next(
    Listener& listener, const asio::any_io_executor& executor) {
  tcp::acceptor& acceptor = listener.acceptor;
  const boost::system::error_code wait_error = co_await listener.connections.next(acceptor);
  if (wait_error) co_return std::pair{wait_error, std::nullopt};
  const auto accepted = platform::accept_private_stream_socket(acceptor.native_handle());
  if (accepted.handle < 0) {
    if (accepted.error == 0) co_return std::pair{boost::system::error_code{}, std::nullopt};
    co_return std::pair{boost::system::error_code(accepted.error, boost::system::system_category()), std::nullopt};
  }
  tcp::socket socket(asio::make_strand(executor));
  boost::system::error_code assign_error;
  socket.assign(acceptor.local_endpoint().protocol(), static_cast<tcp::socket::native_handle_type>(accepted.handle),
                assign_error);
  if (assign_error) {
    platform::close_socket(accepted.handle);
    co_return std::pair{assign_error, std::nullopt};
  }
  co_return std::pair{boost::system::error_code{}, std::move(socket)};
}

asio::awaitable<void> lan_bus_task(std::shared_ptr<State> state, std::uint64_t task) {
  TaskEnd end{*state, task};
  const asio::any_io_executor strand = asio::make_strand(state->executor);
  auto listener = std::make_shared<Listener>(strand);
  if (!state->set_closer(task, closer_on_strand<Listener>(listener, strand, [](Listener& l) { l.close(); }))) {
    state->set_listening(std::nullopt);
    co_return;
  }
  tcp::acceptor& acceptor = listener->acceptor;
  if (auto failure = co_await bind_listener(acceptor, state->address)) {
    fatal(*failure);
    state->set_listening(std::nullopt);
    co_return;
  }
  std::cout << "[gateway] LAN bus listening on " + state->address + "\n" << std::flush;
  state->set_listening(acceptor.local_endpoint().port());

  // Each of these is logged once until accepting goes well again.
  bool accept_failing = false;
  bool making_room = false;
  // A device outside the shop's network, and a newcomer that a full relay
  // has no place for: each address once a minute.
  RefusalLog refusals;
  RefusalLog full_refusals;
  for (;;) {
    auto [error, accepted] = co_await accept_next(*listener, state->executor);
    if (state->is_stopped()) break;
    if (error) {
      // Out of descriptors or memory for a while: the connections that end
      // free them, so the relay waits and listens on.
      if (!accept_failing) {
        std::cerr << "[gateway] accept failed: " + error_text(error) + "; retrying\n" << std::flush;
        accept_failing = true;
      }
      listener->retry.expires_after(state->limits.accept_retry);
      co_await listener->retry.async_wait(kNoThrow);
      if (state->is_stopped()) break;
      continue;
    }
    if (!accepted) continue;
    accept_failing = false;
    tcp::socket socket = std::move(*accepted);
    boost::system::error_code peer_error;
    const tcp::endpoint peer = socket.remote_endpoint(peer_error);
    if (peer_error) continue;  // gone already; closes the socket
    if (!is_shop_network_peer(peer.address())) {
      if (refusals.should_log(peer.address(), RefusalLog::Clock::now())) {
        std::cerr << "[gateway] refused a connection from " + peer.address().to_string() + ": " + kNotShopNetwork + "\n"
                  << std::flush;
      }
      continue;  // closes the socket
    }
    // The task's number names the connection from here on.
    const std::uint64_t connection_task = state->begin_task();
    const auto admission = state->take_connection(connection_task, peer.address());
    if (admission.refused) {
      state->end_task(connection_task);
      if (full_refusals.should_log(peer.address(), RefusalLog::Clock::now())) {
        std::cerr << "[gateway] refused a connection from " + peer.address().to_string() + ": " + admission.refused +
                         "\n"
                  << std::flush;
      }
      continue;  // closes the socket
    }
    if (admission.dropped && !making_room) {
      std::cerr << "[gateway] closing the longest idle connection of " + admission.dropped->peer.to_string() +
                       " to make room\n"
                << std::flush;
    }
    making_room = admission.dropped.has_value();
    const asio::any_io_executor connection_strand = socket.get_executor();
    asio::co_spawn(connection_strand, run_connection(state, connection_task, std::move(socket)), asio::detached);
  }
}

}  // namespace

LanBus lan_bus_start(asio::any_io_executor executor, std::string address, LanBusLimits limits) {
  auto state = std::make_shared<State>(executor, std::move(address), limits);
  spawn_task(state, executor, [&](std::uint64_t task) { return lan_bus_task(state, task); });
  return LanBus(state);
}

std::optional<std::uint16_t> LanBus::wait_until_listening() const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->listening != State::Listening::pending; });
  if (state_->listening == State::Listening::failed) return std::nullopt;
  return state_->port;
}

void LanBus::stop() const {
  std::vector<std::function<void()>> closers;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    for (auto& [task, closer] : state_->closers) closers.push_back(closer);
  }
  for (auto& closer : closers) closer();
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->running == 0; });
}

LanBusThread::LanBusThread(std::string address, LanBusLimits limits)
    : bus_(lan_bus_start(io_.get_executor(), std::move(address), limits)), thread_([this] { io_.run(); }) {}

LanBusThread::~LanBusThread() {
  bus_.stop();
  thread_.join();
}

}  // namespace gateway
