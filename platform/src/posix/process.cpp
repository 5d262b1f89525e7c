/*
 * Starts other programs and gives small helpers for arguments, environment variables and error
 * texts. Every start goes through start_raw, which builds the child's arguments and environment
 * and calls posix_spawn. A started child must be collected with waitpid or it stays behind as a
 * zombie: the detached starts leave that to a background thread, while the capturing run reads the
 * output through a pipe and then collects the child itself.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::vector<std::string> program_arguments(int argc, char** argv) {
  // The program's own name in argv[0] is left out; an argc of 0 or 1 gives an empty list.
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

// Linux streams make no difference between text and binary, so there is nothing to switch.
void use_binary_standard_streams() {}

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string os_error_text(int error_number) {
  char buffer[256];
  // This is the GNU form of strerror_r: the text may lie outside the buffer, so only the returned
  // pointer counts. Error 2 gives "No such file or directory (os error 2)".
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

namespace {

// The environment of the child: ours, with the extra variables replacing any
// of the same name.
std::vector<std::string> child_environment(const ProcessSpec& spec) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : spec.extra_env) {
      // The '=' must follow the name directly, so that an extra PATH replaces "PATH=/bin" but not
      // "PATHEXT=x". The size test keeps the index within the entry.
      if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=') {
        replaced = true;
        break;
      }
    }
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : spec.extra_env) env.push_back(name + "=" + value);
  return env;
}

// The pointers borrow from the strings, which must stay alive and unchanged until the spawn call
// returns. The closing null marks the end of the array for the child.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts the program; returns the child or the errno of the failure. The
// child keeps only standard input, output and error: a descriptor of ours
// that lacks close-on-exec (the LAN bus's listening socket) would otherwise
// live on in it, and keep the port taken from the program that a restart
// starts.
int start_raw(const ProcessSpec& spec, posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attributes,
              bool search_path, pid_t& pid) {
  posix_spawn_file_actions_t own_actions;
  // A caller's own actions stay first in the list and the closing of descriptors is added behind
  // them. The actions run in order, so a dup2 from a high descriptor still finds it open.
  if (!actions) {
    posix_spawn_file_actions_init(&own_actions);
    actions = &own_actions;
  }
  (void)posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
  std::vector<std::string> argv_strings;
  argv_strings.push_back(spec.program);
  argv_strings.insert(argv_strings.end(), spec.args.begin(), spec.args.end());
  auto env_strings = child_environment(spec);
  auto argv = pointers(argv_strings);
  auto envp = pointers(env_strings);
  // Both calls return the error number directly instead of setting errno.
  const int rc = search_path ? posix_spawnp(&pid, spec.program.c_str(), actions, attributes, argv.data(), envp.data())
                             : posix_spawn(&pid, spec.program.c_str(), actions, attributes, argv.data(), envp.data());
  if (actions == &own_actions) posix_spawn_file_actions_destroy(&own_actions);
  return rc;
}

Result<pid_t> start(const ProcessSpec& spec, posix_spawn_file_actions_t* actions) {
  pid_t pid = 0;
  const int rc = start_raw(spec, actions, nullptr, /*search_path=*/true, pid);
  if (rc == ENOENT) return error("program not found");
  if (rc != 0) return error(os_error_text(rc));
  return pid;
}

// The child is reaped in the background; nobody waits for it.
void reap_in_background(pid_t child) {
  // The child's id is copied into the thread, which outlives this call.
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

Result<void> spawn_detached(const ProcessSpec& spec) {
  auto pid = start(spec, nullptr);
  if (!pid) return Error{pid.error()};
  reap_in_background(pid.value());
  return {};
}

Result<void> start_detached_program(const std::filesystem::path& program, const std::filesystem::path& working_dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child leads a new session, so it is detached from our terminal and its signals.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = start_raw({program.string(), {}, {}}, &actions, &attributes, /*search_path=*/false, pid);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Error{os_error_text(rc)};
  reap_in_background(pid);
  return {};
}

Result<ProcessOutput> run_and_capture(const ProcessSpec& spec, std::chrono::milliseconds limit,
                                      const std::filesystem::path& standard_input) {
  int input = -1;
  if (!standard_input.empty()) {
    input = open(standard_input.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) return error(os_error_text(errno));
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    // The close below may change errno.
    const int failure = errno;
    if (input >= 0) close(input);
    return error(os_error_text(failure));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 lacks close-on-exec, so it survives into the program while the original
  // pipe ends do not.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  auto pid = start(spec, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // Our copy of the write end must go: while it is open, the read below would never see the end of
  // the output.
  close(fds[1]);
  if (input >= 0) close(input);
  if (!pid) {
    close(fds[0]);
    return Error{pid.error()};
  }
  ProcessOutput out;
  // One deadline covers all the reading and is not renewed by output. With a limit of 500 ms and
  // data after 200 ms, the next poll waits at most 300 ms.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timed_out = false;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timed_out = ready == 0;
      break;
    }
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // 0 means that every holder of the write end has closed it, including processes the child
    // itself started with the same output.
    if (n <= 0) break;
    out.standard_output.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // Must come before the waitpid, which would otherwise last as long as the child cares to run.
  if (timed_out) kill(pid.value(), SIGKILL);
  int status = 0;
  while (waitpid(pid.value(), &status, 0) < 0 && errno == EINTR) {
  }
  // -1 stands for a timeout or an end by a signal; it cannot clash with a real exit code, which is
  // 0 to 255. Output read before a timeout is still returned.
  out.exit_code = (!timed_out && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return out;
}

}  // namespace platform
