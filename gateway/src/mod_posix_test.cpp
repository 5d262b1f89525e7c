// The relay's descriptors on Linux: the count in /proc, close-on-exec, and a
// relay forked with a descriptor limit of its own; and the resident set.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gateway/lan_bus.h"
#include "mod_test_clients.h"

namespace lan_bus_test {

std::size_t open_descriptors() {
  std::size_t count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir)) ++count;
  closedir(dir);
  return count;
}

std::size_t resident_bytes() {
  std::size_t size = 0;
  std::size_t resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  if (std::fscanf(statm, "%zu %zu", &size, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace lan_bus_test

namespace {

using namespace std::chrono_literals;
using lan_bus_test::connect_when_room;
using lan_bus_test::Device;
using lan_bus_test::RawClient;

TEST(RelayLimits, EveryDescriptorOfTheRelayIsCloseOnExec) {
  gateway::LanBusThread relay("127.0.0.1:0");
  const std::uint16_t port = relay.bus().wait_until_listening().value();
  Device device(port);
  // The test's own end, so that only the relay's are checked.
  ::fcntl(device.socket().native_handle(), F_SETFD, FD_CLOEXEC);
  device.send("x");
  ASSERT_EQ(device.receive(), "x");
  int sockets = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (entry->d_name[0] == '.' || ::readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
    if (std::string_view(target).substr(0, 7) != "socket:") continue;
    ++sockets;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd << " " << target;
  }
  closedir(dir);
  EXPECT_GE(sockets, 3) << "the listener and both ends of the device's connection";
}

// The relay in a child process whose descriptors are few, flooded from this
// one with connections that never send a byte. Returns the child's standard
// error; `files_during_flood` tells whether the child could still open files
// (its journal, its payment records) while the flood was on.
std::string flood_relay_in_child(gateway::LanBusLimits limits, bool& files_during_flood) {
  int to_child[2], from_child[2], child_errors[2];
  EXPECT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(child_errors, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    ::close(child_errors[0]);
    ::dup2(child_errors[1], STDERR_FILENO);
    ::close(child_errors[1]);
    rlimit few{64, 64};
    ::setrlimit(RLIMIT_NOFILE, &few);
    char go = 0;
    {
      gateway::LanBusThread relay("127.0.0.1:0", limits);
      const std::uint16_t port = relay.bus().wait_until_listening().value_or(0);
      (void)!::write(from_child[1], &port, sizeof port);
      (void)!::read(to_child[0], &go, 1);  // the flood is on
      std::vector<int> files;
      for (int i = 0; i < 8; ++i) files.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      const char opened = std::count(files.begin(), files.end(), -1) == 0 ? 1 : 0;
      for (int fd : files)
        if (fd >= 0) ::close(fd);
      (void)!::write(from_child[1], &opened, 1);
      (void)!::read(to_child[0], &go, 1);  // the test is done
    }
    ::_exit(0);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  ::close(child_errors[1]);
  std::uint16_t port = 0;
  EXPECT_EQ(::read(from_child[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  {
    std::vector<std::unique_ptr<RawClient>> flood;
    for (int i = 0; i < 150; ++i) flood.push_back(std::make_unique<RawClient>(port, ""));
    std::this_thread::sleep_for(300ms);  // the relay meets the flood
    const char go = 'f';
    EXPECT_EQ(::write(to_child[1], &go, 1), 1);
    char opened = 0;
    EXPECT_EQ(::read(from_child[0], &opened, 1), 1);
    files_during_flood = opened == 1;
  }
  // The flood has gone: a real device gets in and is served.
  {
    auto device = connect_when_room(port);
    device->send("after the flood");
    EXPECT_EQ(device->receive(), "after the flood");
  }
  ::close(to_child[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string errors;
  char bytes[512];
  for (ssize_t n; (n = ::read(child_errors[0], bytes, sizeof bytes)) > 0;) errors.append(bytes, n);
  ::close(from_child[0]);
  ::close(child_errors[0]);
  return errors;
}

TEST(RelayLimits, AFloodOfIdleConnectionsLeavesTheRelayListeningAndTheProgramItsDescriptors) {
  bool files = false;
  // The limit keeps the relay's share of the descriptors small. (The flood
  // comes from one address; with a share above the limit, the limit alone
  // applies.)
  const std::string capped = flood_relay_in_child({.max_connections = 32, .connections_per_address = 1000}, files);
  EXPECT_TRUE(files);
  EXPECT_EQ(capped, "[gateway] closing the longest idle connection of 127.0.0.1 to make room\n");
  // With a limit above the descriptors left, accepting fails for a while; the
  // relay waits and listens on.
  const std::string exhausted =
      flood_relay_in_child({.max_connections = 1000, .connections_per_address = 1000, .accept_retry = 50ms}, files);
  EXPECT_NE(exhausted.find("[gateway] accept failed: Too many open files (os "
                           "error 24); retrying\n"),
            std::string::npos)
      << exhausted;
  EXPECT_EQ(exhausted.find("fatal"), std::string::npos) << exhausted;
}

}  // namespace
