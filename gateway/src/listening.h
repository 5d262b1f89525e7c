#pragma once
// What the relay's listening socket does differently on each system, one
// file per system: the options it is bound with, and the wait for its next
// connection.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

namespace gateway {

// Before the bind. Linux: SO_REUSEADDR, so that a restarted relay binds its
// port at once though the old connections linger in TIME_WAIT. Windows
// needs nothing for that, and its SO_REUSEADDR means something else: it
// would let the relay bind a port that another program listens on.
void set_listening_options(boost::asio::ip::tcp::acceptor& listener, boost::system::error_code& error);

// The wait for the next connection. On Linux the socket's own readiness. On
// Windows, Asio's wait for a readable socket is a zero-byte receive, which a
// listening socket refuses (the wait fails at once, "not connected"): there
// the system sets an event while a connection waits.
class ConnectionWait {
 public:
  explicit ConnectionWait(const boost::asio::any_io_executor& executor);
  ~ConnectionWait();
  ConnectionWait(const ConnectionWait&) = delete;
  ConnectionWait& operator=(const ConnectionWait&) = delete;

  // Returns once a connection waits on `listener`, or with the error that
  // ended the wait (operation_aborted once the listener is closed and
  // cancel() called).
  boost::asio::awaitable<boost::system::error_code> next(boost::asio::ip::tcp::acceptor& listener);
  void cancel();

 private:
  struct Event;  // Windows' event; none on Linux
  std::unique_ptr<Event> event_;
};

}  // namespace gateway
