/*
 * Starts a program over two pipes and keeps the parent's ends, input_ as a descriptor to write to
 * and output_ as a stdio stream to read from. A negative or null field means absent, so an object
 * whose pipes could not be made ignores writes and reads as ended. For the exit code a caller
 * closes the input first, then waits; the destructor ends and reaps a program nobody has waited
 * for.
 */
#include "piped_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testkit {

PipedProcess::PipedProcess(const std::string& program, const std::vector<std::string>& args) {
  int in[2], out[2];
  if (pipe(in) != 0) return;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // If the child kept the writing end of its own input, it would never see that input end.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  program_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the child's ends too: while it held out[1], reading output_ could not
  // reach the end of the output.
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  output_ = fdopen(out[0], "r");
}

PipedProcess::~PipedProcess() {
  close_input();
  if (program_ > 0) {
    kill(static_cast<pid_t>(program_), SIGTERM);
    wait_for_exit();
  }
  if (output_) fclose(output_);
}

void PipedProcess::write_line(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  // A pipe may take only part of the text at once, so the loop goes on from the first unwritten
  // byte.
  while (input_ >= 0 && done < text.size()) {
    const ssize_t n = write(static_cast<int>(input_), text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void PipedProcess::close_input() {
  if (input_ >= 0) close(static_cast<int>(input_));
  input_ = -1;
}

int PipedProcess::wait_for_exit() {
  if (program_ <= 0) return -1;
  int status = 0;
  waitpid(static_cast<pid_t>(program_), &status, 0);
  // Forgetting the reaped process id makes a second wait return -1 and keeps the destructor from
  // signalling a number the system may have given to another process.
  program_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testkit
