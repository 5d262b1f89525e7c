#pragma once
// Durable file operations: what the journals, the logs and the stored
// configuration rely on so that a crash or a power cut never leaves a
// truncated or half-written file behind.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// Creates the folder and its missing parents.
Result<void> create_directories(const std::filesystem::path& dir);

// Replaces `path` with `bytes` so that a reader sees either the old file or
// the new one, never a mix: temporary file in the same folder, write, fsync,
// rename over the target, fsync of the folder.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The step at which an append failed, for callers that report each step in
// its own words.
enum class AppendStep { open, write, sync };

// Appends `bytes` with one write on an append handle, then fsyncs the file
// when `sync` is set. The file is created (mode 0600) when it does not exist.
// On failure `failed_step` (when given) names the step that failed.
Result<void> append_to_file(const std::filesystem::path& path, std::string_view bytes, bool sync,
                            AppendStep* failed_step = nullptr);

// Reads the whole file; a missing file is an error whose text starts with
// "No such file or directory".
Result<std::string> read_file(const std::filesystem::path& path);

// fsync of a folder, so that a rename or a new file in it survives a crash.
Result<void> sync_directory(const std::filesystem::path& dir);

// An exclusive advisory lock (flock) on a lock file, held until destruction.
// flock locks belong to the open file, so two handles in one process exclude
// each other too, unlike classic fcntl locks.
class FileLock {
 public:
  // Blocks until the lock is held. The lock file is created when missing.
  static Result<FileLock> acquire(const std::filesystem::path& lock_path);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace platform
