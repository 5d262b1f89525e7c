#pragma once
// Durable file operations: what the journals, the logs and the stored
// configuration rely on so that a crash or a power cut never leaves a
// truncated or half-written file behind.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.h"

namespace platform {

// Creates the folder and its missing parents.
Result<void> create_directories(const std::filesystem::path& dir);

// Replaces `path` with `bytes` so that a reader sees either the old file or
// the new one, never a mix: temporary file in the same folder, write, fsync
// (FlushFileBuffers), rename over the target (MoveFileExW, write-through),
// fsync of the folder. The new file gets `permissions` (owner read and write
// unless given; Windows keeps no mode bits, the profile folder's access list
// keeps the file private) before it takes the target's place.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                                                        std::filesystem::perms::owner_write);

// Moves the file `from` to `to` in one step, replacing a file already there
// (a reader sees the old file or the new one). Both must be in one folder's
// file system; the folder is not synced.
Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Appends `bytes` with one write on an append handle, then fsyncs the file
// when `sync` is set. The file is created (mode 0600) when it does not exist.
Result<void> append_to_file(const std::filesystem::path& path, std::string_view bytes, bool sync);

// Reads the whole file; a missing file is an error whose text is the
// system's for error 2 ("No such file or directory" on Linux, "The system
// cannot find the file specified." on Windows).
Result<std::string> read_file(const std::filesystem::path& path);

// Reads the whole file; none when the file (or a folder on its path) does
// not exist.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

// fsync of a folder, so that a rename or a new file in it survives a crash.
// Nothing to do on Windows: a write-through move is durable by itself.
Result<void> sync_directory(const std::filesystem::path& dir);

// An open file descriptor (a file handle on Windows) with one owner, closed
// on destruction; -1 when there is none (moved from), which is also Windows'
// INVALID_HANDLE_VALUE.
class FileDescriptor {
 public:
  explicit FileDescriptor(std::intptr_t fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  std::intptr_t get() const { return fd_; }

 private:
  std::intptr_t fd_ = -1;
};

// A file open for reading, closed on destruction. Opening and reading report
// their own failures.
class InputFile {
 public:
  // None when the file (or a folder on its path) does not exist.
  static Result<std::optional<InputFile>> open_if_exists(const std::filesystem::path& path);

  // Reads to the end of the file.
  Result<std::string> read_all();
  // Reads until the end of the file or until `limit` bytes are read.
  Result<std::string> read_up_to(std::size_t limit);

 private:
  explicit InputFile(std::intptr_t fd) : fd_(fd) {}
  FileDescriptor fd_;
};

// A file open for writing at its end, closed on destruction. Each step
// reports its own failure, so that callers can tell an open that failed from
// a write or a sync that failed.
class OutputFile {
 public:
  // Opens for appending, creating the file (mode 0600) when missing;
  // created() tells whether this call made it.
  static Result<OutputFile> open_append(const std::filesystem::path& path);
  // Creates the file (mode 0600); fails when it already exists.
  static Result<OutputFile> create_new(const std::filesystem::path& path);

  bool created() const { return created_; }
  // The file's last byte; none when it is empty.
  Result<std::optional<char>> last_byte() const;
  // Writes all of `bytes` (a short write is continued).
  Result<void> write(std::string_view bytes);
  // chmod of the open file (nothing on Windows, which keeps no mode bits).
  Result<void> set_permissions(std::filesystem::perms permissions);
  // fsync (FlushFileBuffers): the written bytes are on the disk when it returns.
  Result<void> sync();

 private:
  OutputFile(std::intptr_t fd, bool created) : fd_(fd), created_(created) {}
  FileDescriptor fd_;
  bool created_ = false;
};

// An exclusive lock (flock; LockFileEx on Windows) on a lock file, held until
// destruction. Both belong to the open file, so two handles in one process
// exclude each other too, unlike classic fcntl locks.
class FileLock {
 public:
  // open() then lock(): blocks until the lock is held.
  static Result<FileLock> acquire(const std::filesystem::path& lock_path);
  // Opens the lock file, creating it (mode 0600) when missing, without locking.
  static Result<FileLock> open(const std::filesystem::path& lock_path);
  // Blocks until the exclusive lock is held.
  Result<void> lock();

 private:
  explicit FileLock(std::intptr_t fd) : fd_(fd) {}
  FileDescriptor fd_;  // closing it releases the lock
};

}  // namespace platform
