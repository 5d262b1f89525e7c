/*
 * Keeps one running copy of the program per directory, using a file lock to decide who is first
 * and a local socket beside it to reach that process. claim() tries the lock: the winner listens
 * on the socket, while a loser connects, waits briefly for an acknowledgement and ends up with the
 * role handed_over. The winner calls watch() to be told of later starts through the GLib main
 * context. For a restart, release() gives up socket and lock, and reclaim() takes them again if
 * the new process did not start.
 */
#include "app_shell/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <thread>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace app_shell {

namespace fs = std::filesystem;

namespace {

constexpr char kLockName[] = "instance.lock";
constexpr char kSocketName[] = "instance.sock";
// A first process may hold the lock and not listen yet: a second one retries
// for this long before it gives up (it never opens a window either way).
constexpr auto kConnectPatience = std::chrono::seconds(3);
constexpr int kAcknowledgeWaitMs = 3000;

std::optional<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // Equal length is refused too, because the terminating zero needs a place: with Linux's 108-byte
  // sun_path the longest path is 107 bytes.
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Tells the first process to come forward and waits briefly for its answer.
void hand_over(const fs::path& socket_path) {
  const auto address = socket_address(socket_path);
  if (!address) return;
  const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
  while (true) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      pollfd wait{fd, POLLIN, 0};
      char answer[8];
      // What was read does not matter. An answer, a hang-up or the timeout each end the wait, and
      // the hand-over counts as done once connected.
      if (poll(&wait, 1, kAcknowledgeWaitMs) > 0) (void)read(fd, answer, sizeof answer);
      close(fd);
      return;
    }
    close(fd);
    // Checked after an attempt, so at least one connect is made. With the 100 ms pause, three
    // seconds allow about 30 attempts.
    if (std::chrono::steady_clock::now() >= deadline) {
      std::cerr << "[instance] the running program does not answer; this start ends\n";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

platform::Result<fs::path> instance_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative value is passed over in favour of the program's data directory.
  if (runtime && *runtime && fs::path(runtime).is_absolute()) return fs::path(runtime) / platform::kAppIdentifier;
  auto data = platform::app_data_dir();
  if (!data) return platform::Error{data.error()};
  return *data / "run";
}

// The GLib watch keeps a raw pointer to this object, so it must stay at one address; moving a
// SingleInstance moves just the unique_ptr. A descriptor of -1 and a watch_id of 0 mean "not
// held", which lets release() run repeatedly.
struct SingleInstance::State {
  Role role = Role::first;
  fs::path dir;
  fs::path socket_path;
  int lock_fd = -1;
  int listen_fd = -1;
  guint watch_id = 0;
  std::function<void()> on_second_start;

  ~State() { release(); }

  void release() {
    // The watch goes before its descriptor is closed. The socket file is removed while the lock is
    // still held: the other way round, a new process could bind its own socket in between and lose
    // it here. A process that failed to get the lock has no listen_fd, so it leaves the first
    // one's socket alone.
    if (watch_id) g_source_remove(watch_id);
    watch_id = 0;
    if (listen_fd >= 0) {
      close(listen_fd);
      unlink(socket_path.c_str());
    }
    listen_fd = -1;
    if (lock_fd >= 0) close(lock_fd);  // frees the flock
    lock_fd = -1;
  }

  // Takes the lock and listens beside it: true. False when another process
  // holds the lock.
  platform::Result<bool> take() {
    const fs::path lock_path = dir / kLockName;
    lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return platform::error(lock_path.string() + ": " + platform::os_error_text(errno));
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK, the one error that means "another
    // holder". The lock belongs to this open() of the file, so a second claim within the same
    // process is turned away too.
    if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved first, because the close() in release() may overwrite errno.
      const int error = errno;
      release();
      if (error != EWOULDBLOCK) return platform::error(lock_path.string() + ": " + platform::os_error_text(error));
      return false;
    }

    // The lock is ours, so a socket file left here belongs to a process that
    // has ended.
    unlink(socket_path.c_str());
    const auto address = socket_address(socket_path);
    if (!address) {
      release();
      return platform::error(socket_path.string() + ": the path is too long for a local socket");
    }
    listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_fd < 0 || bind(listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        listen(listen_fd, 8) != 0) {
      const int error = errno;
      release();
      return platform::error(socket_path.string() + ": " + platform::os_error_text(error));
    }
    // On a first claim no callback is set yet and watch() adds the source later. On a reclaim the
    // callback survives from before, so watching resumes here.
    if (on_second_start) watch_id = g_unix_fd_add(listen_fd, G_IO_IN, &State::on_connection, this);
    return true;
  }

  static gboolean on_connection(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<State*>(data);
    const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return G_SOURCE_CONTINUE;
    // The callback runs before the acknowledgement is written, so the second process waits until
    // the first has reacted, up to its timeout.
    if (self->on_second_start) self->on_second_start();
    (void)!write(client, "ok\n", 3);
    close(client);
    return G_SOURCE_CONTINUE;
  }
};

SingleInstance::SingleInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

platform::Result<SingleInstance> SingleInstance::claim(const fs::path& dir) {
  if (auto made = platform::create_directories(dir); !made) return platform::error(dir.string() + ": " + made.error());
  // A directory that already existed keeps its old mode through creation, so the mode is set
  // separately.
  chmod(dir.c_str(), 0700);

  auto state = std::make_unique<State>();
  state->dir = dir;
  state->socket_path = dir / kSocketName;
  auto taken = state->take();
  if (!taken) return platform::Error{taken.error()};
  // Losing the lock is a normal result, not an error: the caller has to look at role(). hand_over
  // blocks this thread while it retries and waits.
  if (!*taken) {
    state->role = Role::handed_over;
    hand_over(state->socket_path);
  }
  return SingleInstance(std::move(state));
}

SingleInstance::Role SingleInstance::role() const { return state_->role; }

// Until this is called, second starts wait in the listen backlog. Calling it again swaps the
// callback and keeps the existing watch; after release() it merely stores the callback for
// reclaim().
void SingleInstance::watch(std::function<void()> on_second_start) {
  state_->on_second_start = std::move(on_second_start);
  if (state_->listen_fd >= 0 && !state_->watch_id) {
    state_->watch_id = g_unix_fd_add(state_->listen_fd, G_IO_IN, &State::on_connection, state_.get());
  }
}

void SingleInstance::release() { state_->release(); }

platform::Result<void> SingleInstance::reclaim() {
  if (state_->role != Role::first) return platform::error("this process does not run the program");
  // Releasing first lets take() start with no descriptors or watch of its own; a lock still held
  // here would otherwise make the new attempt fail against itself.
  state_->release();
  auto taken = state_->take();
  if (!taken) return platform::Error{taken.error()};
  if (!*taken) return platform::error("another process runs the program now");
  return {};
}

}  // namespace app_shell
