#pragma once
// The command runner as the tests of whole commands drive it: a temporary
// home whose configuration and data folders (XDG_CONFIG_HOME and
// XDG_DATA_HOME) are the program's, in the time zone of Korea.

#include <filesystem>
#include <string>
#include <vector>

namespace testkit {

class RunnerHome {
 public:
  RunnerHome();   // creates the home with the program's configuration folder
  ~RunnerHome();  // removes it
  RunnerHome(const RunnerHome&) = delete;
  RunnerHome& operator=(const RunnerHome&) = delete;

  // The program's own folders below the home.
  std::filesystem::path config_dir() const;
  std::filesystem::path data_dir() const;

  // Runs pos_invoke with `options` over the call lines and answers what it
  // wrote to standard output; what it logged is then in log().
  std::string invoke(const std::string& lines, const std::vector<std::string>& options = {});
  const std::string& log() const { return log_; }

 private:
  std::filesystem::path path_;
  std::string log_;
};

}  // namespace testkit
