/*
 * Waits for connections through the acceptor's own readiness, so ConnectionWait holds no state
 * here and event_ stays null.
 */
#include "listening.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace gateway {

void set_listening_options(boost::asio::ip::tcp::acceptor& listener, boost::system::error_code& error) {
  listener.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), error);
}

// Must be complete before the destructor below, where unique_ptr needs the whole type.
struct ConnectionWait::Event {};

ConnectionWait::ConnectionWait(const boost::asio::any_io_executor&) {}
ConnectionWait::~ConnectionWait() = default;

boost::asio::awaitable<boost::system::error_code> ConnectionWait::next(boost::asio::ip::tcp::acceptor& listener) {
  // Only waits: the connection stays queued for the caller to accept. as_tuple returns a failure
  // as a value instead of throwing it.
  auto [error] = co_await listener.async_wait(boost::asio::ip::tcp::acceptor::wait_read,
                                              boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return error;
}

// Closing the listener ends the wait.
void ConnectionWait::cancel() {}

}  // namespace gateway
