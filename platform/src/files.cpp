#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "platform/process.h"

namespace platform {
namespace {

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string temporary_name(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  return "." + target.filename().string() + ".tmp-" + std::to_string(getpid()) + "-" +
         std::to_string(counter++) + "-" + std::to_string(random());
}

}  // namespace

Result<void> create_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error{ec.message() + " (os error " + std::to_string(ec.value()) + ")"};
  return {};
}

Result<void> sync_directory(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error{os_error_text(errno)};
  const int rc = ::fsync(fd);
  const int saved = errno;
  ::close(fd);
  if (rc != 0) return Error{os_error_text(saved)};
  return {};
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  const auto dir = path.parent_path();
  const auto temporary = dir / temporary_name(path);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Error{os_error_text(errno)};
  auto written = write_all(fd, bytes);
  if (written && ::fsync(fd) != 0) written = Error{os_error_text(errno)};
  ::close(fd);
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    return Error{os_error_text(saved)};
  }
  return sync_directory(dir);
}

Result<void> append_to_file(const std::filesystem::path& path, std::string_view bytes, bool sync,
                            AppendStep* failed_step) {
  AppendStep step_storage;
  AppendStep& step = failed_step ? *failed_step : step_storage;
  step = AppendStep::open;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Error{os_error_text(errno)};
  // One write call, so that concurrent appenders never interleave a line.
  step = AppendStep::write;
  Result<void> result;
  const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  if (n < 0) {
    result = Error{os_error_text(errno)};
  } else if (static_cast<std::size_t>(n) != bytes.size()) {
    result = write_all(fd, bytes.substr(static_cast<std::size_t>(n)));
  }
  if (result && sync) {
    step = AppendStep::sync;
    if (::fsync(fd) != 0) result = Error{os_error_text(errno)};
  }
  ::close(fd);
  return result;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{os_error_text(errno)};
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      return Error{os_error_text(saved)};
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<FileLock> FileLock::acquire(const std::filesystem::path& lock_path) {
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Error{os_error_text(errno)};
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int saved = errno;
    ::close(fd);
    return Error{os_error_text(saved)};
  }
  return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the flock
}

}  // namespace platform
