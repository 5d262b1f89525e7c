/*
 * Gives a test its own data and configuration folders by pointing XDG_DATA_HOME and
 * XDG_CONFIG_HOME below a root named after the process id. SetUp empties and creates that root
 * before the test body runs, and TearDown unsets both variables and removes it. The path helpers
 * only compute names below the root, while the text helpers read, replace, append to and split
 * text.
 */
#pragma once
// Private configuration and data folders for each test, so that each starts
// without a data protection key and without files, and small file helpers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace testkit {

namespace fs = std::filesystem;

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("mirelund-test-home-" + std::to_string(getpid()));
    // A run that ended before TearDown can leave this folder behind, and process ids are reused,
    // so it is emptied first.
    fs::remove_all(root_);
    fs::create_directories(root_);
    setenv("XDG_DATA_HOME", (root_ / "data").string().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").string().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }
  fs::path data_dir() const { return root_ / "data" / "local.mirelund.posapp"; }
  fs::path config_dir() const { return root_ / "config" / "local.mirelund.posapp"; }
  fs::path key_path() const { return config_dir() / "data-protection" / "user-key-v1"; }
  fs::path root_;
};

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike here.
inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Creates no parent folder, unlike write_text, so the folder must already exist.
inline void append_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final line feed adds no empty entry: "a\n\nb\n" gives "a", "" and "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace testkit
