// Durable files on Linux: descriptors, fsync, rename, flock.

#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/process.h"

namespace platform {
namespace {

Result<void> write_all(std::intptr_t fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part of the bytes, for instance 4096 of 10000; the loop drops what was
    // taken and goes on with the rest. After a failure, an unknown part may already be in the
    // file.
    const ssize_t n = ::write(static_cast<int>(fd), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

// Syncing a file does not by itself make its name durable; a new or renamed entry needs its folder
// synced as well. An empty path stands for the current folder, which is what parent_path() gives
// for a bare file name.
Result<void> sync_directory(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error{os_error_text(errno)};
  const int rc = ::fsync(fd);
  // The close below may change errno, so the result of fsync is saved first.
  const int saved = errno;
  ::close(fd);
  if (rc != 0) return Error{os_error_text(saved)};
  return {};
}

Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // An existing target is replaced in one step, so other processes see the old file or the new
  // one. Both paths must lie on the same file system.
  if (::rename(from.c_str(), to.c_str()) != 0) return Error{os_error_text(errno)};
  return {};
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // The source is left at -1, so its destructor does not close the descriptor that now belongs
    // here.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::optional<InputFile>> InputFile::open_if_exists(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) return std::optional<InputFile>(InputFile(fd));
  // A missing file is a success without a value; other failures, such as missing rights, are
  // errors.
  if (errno == ENOENT) return std::optional<InputFile>();
  return Error{os_error_text(errno)};
}

Result<std::string> InputFile::read_up_to(std::size_t limit) {
  std::string out;
  char buffer[65536];
  while (out.size() < limit) {
    // Never asks for more than is left of the limit. A 10-byte file read with a limit of 4 gives 4
    // bytes and no error, so a result of exactly the limit may be cut short.
    const ssize_t n = ::read(fd_.get(), buffer, std::min(sizeof buffer, limit - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

Result<OutputFile> OutputFile::open_append(const std::filesystem::path& path) {
  // Creating exclusively first tells a new file from an existing one, which
  // callers need to make the new folder entry durable.
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return OutputFile(fd, true);
  if (errno != EEXIST) return Error{os_error_text(errno)};
  // No O_CREAT here: if the file vanishes between the two opens, the caller gets an error. Reading
  // is allowed too because last_byte() reads through this descriptor.
  fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) return Error{os_error_text(errno)};
  return OutputFile(fd, false);
}

Result<OutputFile> OutputFile::create_new(const std::filesystem::path& path) {
  // O_EXCL makes an existing file an error, so nothing is ever overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Error{os_error_text(errno)};
  return OutputFile(fd, true);
}

Result<void> OutputFile::set_permissions(std::filesystem::perms permissions) {
  // fchmod sets the bits exactly, whereas the mode given to open is reduced by the umask.
  if (::fchmod(fd_.get(), static_cast<mode_t>(permissions & std::filesystem::perms::mask)) != 0) {
    return Error{os_error_text(errno)};
  }
  return {};
}

Result<std::optional<char>> OutputFile::last_byte() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return Error{os_error_text(errno)};
  if (st.st_size == 0) return std::optional<char>();
  char byte = 0;
  for (;;) {
    // pread leaves the file position alone. An answer of 0 means the file shrank after fstat, and
    // is reported as EIO.
    const ssize_t n = ::pread(fd_.get(), &byte, 1, st.st_size - 1);
    if (n == 1) return std::optional<char>(byte);
    if (n < 0 && errno == EINTR) continue;
    return Error{os_error_text(n < 0 ? errno : EIO)};
  }
}

Result<void> OutputFile::write(std::string_view bytes) { return write_all(fd_.get(), bytes); }

Result<void> OutputFile::sync() {
  if (::fsync(fd_.get()) != 0) return Error{os_error_text(errno)};
  return {};
}

Result<FileLock> FileLock::open(const std::filesystem::path& lock_path) {
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Error{os_error_text(errno)};
  return FileLock(fd);
}

Result<void> FileLock::lock() {
  // Waits as long as another holder has the lock; a signal only restarts the wait. Closing the
  // descriptor releases the lock.
  while (::flock(fd_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return Error{os_error_text(errno)};
  }
  return {};
}
}  // namespace platform
