// Sockets on Linux: SOCK_CLOEXEC from the start.

#include "platform/socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

OpenedSocket open_private_stream_socket(int family, int protocol) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
  if (fd < 0) return {-1, errno};
  return {fd, 0};
}

void close_socket(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

}  // namespace platform
