// Sockets on Windows: WSASocketW with WSA_FLAG_NO_HANDLE_INHERIT, made
// non-blocking with FIONBIO; accepted ones made not inheritable too. Winsock
// is started by Asio, whose headers every user of these calls includes.

#include "platform/socket.h"

#include <winsock2.h>

namespace platform {

namespace {

OpenedSocket made_non_blocking(SOCKET socket) {
  u_long non_blocking = 1;
  if (ioctlsocket(socket, FIONBIO, &non_blocking) != 0) {
    const int error = WSAGetLastError();
    closesocket(socket);
    return {-1, error};
  }
  return {static_cast<std::intptr_t>(socket), 0};
}

}  // namespace

OpenedSocket open_private_stream_socket(int family, int protocol) {
  const SOCKET socket =
      WSASocketW(family, SOCK_STREAM, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return {-1, WSAGetLastError()};
  return made_non_blocking(socket);
}

OpenedSocket accept_private_stream_socket(std::intptr_t listener) {
  const SOCKET socket = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (socket == INVALID_SOCKET) {
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAEINTR) return {-1, 0};
    return {-1, error};
  }
  // An accepted socket takes the listener's attributes; said again here so
  // that it holds whatever made the listener. That includes the event that
  // a caller's WSAEventSelect ties to the listener's connections, which the
  // accepted socket must not keep: its own events are Asio's.
  if (WSAEventSelect(socket, nullptr, 0) != 0 ||
      !SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0)) {
    const int error = static_cast<int>(GetLastError());
    closesocket(socket);
    return {-1, error};
  }
  return made_non_blocking(socket);
}

void close_socket(std::intptr_t handle) { closesocket(static_cast<SOCKET>(handle)); }

}  // namespace platform
