// The parts of the durable file operations that are the same on every
// system; the system calls are in posix/files.cpp and windows/files.cpp.

#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <random>

#include "platform/process.h"

namespace platform {
namespace {

// The process id tells programs apart and the counter the calls and threads within one; the random
// number makes a clash with a leftover of an earlier process of the same id unlikely.
std::string temporary_name(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  return "." + target.filename().string() + ".tmp-" + std::to_string(current_process_id()) + "-" +
         std::to_string(counter++) + "-" + std::to_string(random());
}

// Discards its own failure, so that callers can return the error that made the clean-up necessary.
void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

Result<void> create_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  // A folder that is already there is no error.
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error{ec.message() + " (os error " + std::to_string(ec.value()) + ")"};
  return {};
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   std::filesystem::perms permissions) {
  const auto dir = path.parent_path();
  const auto temporary = dir / temporary_name(path);
  Result<void> written;
  {
    // The inner scope destroys the file object before the temporary is renamed or removed.
    // Contents, permissions and sync come before the replacement, so that the target's name does
    // not come to stand for unfinished data. When creation itself fails, there is nothing to
    // remove.
    auto file = OutputFile::create_new(temporary);
    if (!file) return Error{file.error()};
    written = file->write(bytes);
    if (written) written = file->set_permissions(permissions);
    if (written) written = file->sync();
  }
  if (!written) {
    remove_quietly(temporary);
    return written;
  }
  if (auto replaced = replace_file(temporary, path); !replaced) {
    remove_quietly(temporary);
    return replaced;
  }
  // The new contents are in place by now; an error from here concerns the sync of the folder
  // alone.
  return sync_directory(dir);
}

Result<void> append_to_file(const std::filesystem::path& path, std::string_view bytes, bool sync) {
  auto file = OutputFile::open_append(path);
  if (!file) return Error{file.error()};
  auto written = file->write(bytes);
  if (written && sync) written = file->sync();
  return written;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  auto contents = read_file_if_exists(path);
  if (!contents) return Error{contents.error()};
  // ENOENT is 2, and so is Windows' ERROR_FILE_NOT_FOUND.
  if (!*contents) return Error{os_error_text(ENOENT)};
  return std::move(**contents);
}

// Keeps three outcomes apart: an error, no file (an empty optional), and contents, which may be an
// empty string.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path) {
  auto file = InputFile::open_if_exists(path);
  if (!file) return Error{file.error()};
  if (!*file) return std::optional<std::string>();
  auto contents = (*file)->read_all();
  if (!contents) return Error{contents.error()};
  return std::optional<std::string>(std::move(*contents));
}

Result<std::string> InputFile::read_all() { return read_up_to(std::string::npos); }

Result<FileLock> FileLock::acquire(const std::filesystem::path& lock_path) {
  auto file = open(lock_path);
  if (!file) return file;
  // May wait for another holder; on failure the opened file is given up with the local object.
  if (auto locked = file->lock(); !locked) return Error{locked.error()};
  return file;
}

}  // namespace platform
