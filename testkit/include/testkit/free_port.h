#pragma once
// A loopback port for a test's own server or peer.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>

namespace testkit {

// A loopback port that was free a moment ago (0 when the system gives none).
inline std::uint16_t free_port() {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::acceptor socket(io);
  boost::system::error_code error;
  socket.open(asio::ip::tcp::v4(), error);
  if (!error) socket.bind({asio::ip::address_v4::loopback(), 0}, error);
  if (error) return 0;
  const auto bound = socket.local_endpoint(error);
  return error ? 0 : bound.port();
}

}  // namespace testkit
