// Sockets on Windows: WSASocketW with WSA_FLAG_NO_HANDLE_INHERIT, made
// non-blocking with FIONBIO. Winsock is started by Asio, whose headers every
// user of this call includes.

#include "platform/socket.h"

#include <winsock2.h>

namespace platform {

OpenedSocket open_private_stream_socket(int family, int protocol) {
  const SOCKET socket =
      WSASocketW(family, SOCK_STREAM, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return {-1, WSAGetLastError()};
  u_long non_blocking = 1;
  if (ioctlsocket(socket, FIONBIO, &non_blocking) != 0) {
    const int error = WSAGetLastError();
    closesocket(socket);
    return {-1, error};
  }
  return {static_cast<std::intptr_t>(socket), 0};
}

void close_socket(std::intptr_t handle) { closesocket(static_cast<SOCKET>(handle)); }

}  // namespace platform
