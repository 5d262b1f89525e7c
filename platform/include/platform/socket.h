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

void close_socket(std::intptr_t handle);

}  // namespace platform
