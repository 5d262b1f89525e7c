// Sockets on Linux: SOCK_CLOEXEC from the start (socket, accept4).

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

OpenedSocket accept_private_stream_socket(std::intptr_t listener) {
  // An accepted socket does not take O_NONBLOCK from its listener on Linux, so both flags are
  // asked for again.
  const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd >= 0) return {fd, 0};
  const int error = errno;
  // An empty queue, a peer that gave up while waiting or a signal gives handle -1 with error 0;
  // other failures carry their errno.
  if (error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED || error == EINTR) return {-1, 0};
  return {-1, error};
}

void close_socket(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

}  // namespace platform
