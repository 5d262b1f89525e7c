#pragma once
// A listening socket that no program started by this one ever holds: made
// close-on-exec (on Windows not inheritable) from its creation, so that a
// child started in between cannot keep the port taken.

#include <cstdint>

namespace platform {

struct OpenedSocket {
  std::intptr_t handle = -1;  // the descriptor, or on Windows the SOCKET
  int error = 0;              // the system's error number when it failed
};

// A stream socket of the address family and protocol (the system's numbers,
// as Asio's protocol objects give them), non-blocking.
OpenedSocket open_private_stream_socket(int family, int protocol);

// The next connection waiting on the listening socket `listener`, made
// private and non-blocking the same way from the start. Handle -1 with error
// 0 when none is waiting any more (the client gave up before it was taken,
// or the wait was interrupted): the caller waits again.
OpenedSocket accept_private_stream_socket(std::intptr_t listener);

void close_socket(std::intptr_t handle);

}  // namespace platform
