/*
 * Gives a test a throwaway folder and runs pos_invoke against it. The constructor makes the folder
 * and its config directory, so a test can put files there before the first call. invoke() feeds
 * the given lines to the program as standard input, points its config and data variables into the
 * folder and returns its standard output, while its standard error ends up in log_. Settings and
 * data stay from one call to the next on the same object; the input and log files are overwritten
 * by each call.
 */
#include "testkit/runner_home.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace testkit {
namespace {

namespace fs = std::filesystem;

}  // namespace

RunnerHome::RunnerHome() {
  // A folder that this call made: create_directory says false for one that
  // was there already.
  std::random_device random;
  const std::string stem = "runner-home-" + std::to_string(platform::current_process_id()) + "-";
  for (int attempt = 0; path_.empty(); ++attempt) {
    if (attempt == 100) throw std::runtime_error("no new runner home folder could be made");
    const fs::path candidate = fs::temp_directory_path() / (stem + std::to_string(random()));
    if (fs::create_directory(candidate)) path_ = candidate;
  }
  fs::create_directories(config_dir());
}

RunnerHome::~RunnerHome() {
  std::error_code ec;
  // The error_code form keeps a file that cannot be deleted from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

fs::path RunnerHome::config_dir() const { return path_ / "config" / platform::kAppIdentifier; }
fs::path RunnerHome::data_dir() const { return path_ / "data" / platform::kAppIdentifier; }

std::string RunnerHome::invoke(const std::string& lines, const std::vector<std::string>& options) {
  const fs::path input = path_ / "input";
  const fs::path log = path_ / "log";
  // The temporary stream closes at the end of this statement, so the input is on disk before the
  // program opens it.
  std::ofstream(input, std::ios::binary) << lines;
#ifdef _WIN32
  // No shell: the program reads the input file, and writes its log to our
  // standard error, which is the log file for the length of the call.
  HANDLE log_file = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE standard_error = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, log_file);
  auto out = platform::run_and_capture({MIRELUND_BIN_DIR "/pos_invoke",
                                        options,
                                        {{"XDG_CONFIG_HOME", (path_ / "config").string()},
                                         {"XDG_DATA_HOME", (path_ / "data").string()}}},
                                       std::chrono::seconds(120), input);
  SetStdHandle(STD_ERROR_HANDLE, standard_error);
  if (log_file != INVALID_HANDLE_VALUE) CloseHandle(log_file);
#else
  // The shell takes the word after the script as $0 and the rest as $@, so an option "a b" arrives
  // as one argument, unsplit.
  std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" < \"$INPUT\" 2> \"$LOG\"", MIRELUND_BIN_DIR "/pos_invoke"};
  args.insert(args.end(), options.begin(), options.end());
  // In the POSIX notation of TZ the sign is reversed: "KST-9" is nine hours ahead of UTC.
  auto out = platform::run_and_capture({"/bin/sh",
                                        args,
                                        {{"INPUT", input.string()},
                                         {"LOG", log.string()},
                                         {"XDG_CONFIG_HOME", (path_ / "config").string()},
                                         {"XDG_DATA_HOME", (path_ / "data").string()},
                                         {"TZ", "KST-9"}}},
                                       std::chrono::seconds(120));
#endif
  auto logged = platform::read_file(log);
  log_ = logged ? *logged : std::string();
#ifdef _WIN32
  // Windows' C run-time ends the log's lines with "\r\n"; the tests read lines.
  for (std::size_t at = 0; (at = log_.find("\r\n", at)) != std::string::npos;) log_.erase(at, 1);
#endif
  // A failed run comes back as text in place of the output, not as an exception.
  return out ? out->standard_output : "pos_invoke did not run: " + out.error();
}

}  // namespace testkit
