#include "listening.h"

#include <winsock2.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/windows/object_handle.hpp>

namespace gateway {

void set_listening_options(boost::asio::ip::tcp::acceptor&, boost::system::error_code& error) { error.clear(); }

// A manual-reset event that WSAEventSelect ties to the listener's FD_ACCEPT:
// set while a connection waits; accepting one makes the system look again.
struct ConnectionWait::Event {
  explicit Event(const boost::asio::any_io_executor& executor) : handle(executor) {}
  boost::asio::windows::object_handle handle;
  SOCKET selected = INVALID_SOCKET;
};

ConnectionWait::ConnectionWait(const boost::asio::any_io_executor& executor)
    : event_(std::make_unique<Event>(executor)) {}

ConnectionWait::~ConnectionWait() = default;

boost::asio::awaitable<boost::system::error_code> ConnectionWait::next(boost::asio::ip::tcp::acceptor& listener) {
  const SOCKET socket = listener.native_handle();
  if (!event_->handle.is_open()) {
    const WSAEVENT created = WSACreateEvent();
    if (created == WSA_INVALID_EVENT) {
      co_return boost::system::error_code(WSAGetLastError(), boost::system::system_category());
    }
    event_->handle.assign(created);
  }
  if (event_->selected != socket) {
    // A connection already waiting sets the event at once.
    if (WSAEventSelect(socket, event_->handle.native_handle(), FD_ACCEPT) != 0) {
      co_return boost::system::error_code(WSAGetLastError(), boost::system::system_category());
    }
    event_->selected = socket;
  }
  auto [error] = co_await event_->handle.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  if (!error) {
    WSANETWORKEVENTS happened{};
    WSAEnumNetworkEvents(socket, event_->handle.native_handle(), &happened);  // resets the event
  }
  co_return error;
}

void ConnectionWait::cancel() { event_->handle.cancel(); }

}  // namespace gateway
