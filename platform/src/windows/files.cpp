// Durable files on Windows: CreateFileW handles on wide paths,
// FlushFileBuffers, MoveFileExW write-through, LockFileEx. Every handle
// shares delete access, so that a journal open for appending can still be
// replaced by its compacted copy.

#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "wide.h"

#include "platform/process.h"

namespace platform {
namespace {

using windows::Handle;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// FileRenameInfoEx (Windows 10 1607), which mingw-w64's headers name only
// for a later _WIN32_WINNT than the one the build sets.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

HANDLE handle_of(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t value_of(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

Error last_error() { return Error{os_error_text(static_cast<int>(GetLastError()))}; }

HANDLE open_handle(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

Result<void> sync_directory(const std::filesystem::path&) { return {}; }

namespace {

// The rename with POSIX semantics (Windows 10 1607 and later, NTFS): the
// target may be open elsewhere, shared for deletion as every handle of ours
// is; its holders keep the old file and the name is the new one at once.
DWORD rename_over(const std::filesystem::path& from, const std::wstring& target) {
  Handle source(CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!source.valid()) return GetLastError();
  const DWORD name_bytes = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = name_bytes;
  std::memcpy(rename->FileName, target.data(), name_bytes);
  if (SetFileInformationByHandle(source.get(), kFileRenameInfoEx, rename, static_cast<DWORD>(buffer.size()))) {
    return ERROR_SUCCESS;
  }
  return GetLastError();
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  const std::wstring target = std::filesystem::absolute(to, ec).wstring();
  if (ec) return Error{os_error_text(ec.value())};
  // Where the system has no such rename (an older one, FAT, Wine), a file is
  // replaced only while nobody holds it open: holders (a reader, a journal
  // append) are short, so the classic replacement is tried again for a while
  // before the target is given up as held.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    DWORD failure = rename_over(from, target);
    if (failure == ERROR_SUCCESS) return {};
    if (failure == ERROR_ACCESS_DENIED || failure == ERROR_SHARING_VIOLATION || failure == ERROR_INVALID_PARAMETER ||
        failure == ERROR_NOT_SUPPORTED || failure == ERROR_INVALID_FUNCTION) {
      if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
      failure = GetLastError();
    }
    const bool held = failure == ERROR_ACCESS_DENIED || failure == ERROR_SHARING_VIOLATION;
    if (!held || std::chrono::steady_clock::now() >= deadline) return Error{os_error_text(static_cast<int>(failure))};
    Sleep(20);
  }
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ != -1) CloseHandle(handle_of(fd_));
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ != -1) CloseHandle(handle_of(fd_));
}

Result<std::optional<InputFile>> InputFile::open_if_exists(const std::filesystem::path& path) {
  const HANDLE file = open_handle(path, GENERIC_READ, OPEN_EXISTING);
  if (file != INVALID_HANDLE_VALUE) return std::optional<InputFile>(InputFile(value_of(file)));
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::optional<InputFile>();
  return Error{os_error_text(static_cast<int>(code))};
}

Result<std::string> InputFile::read_up_to(std::size_t limit) {
  std::string out;
  char buffer[65536];
  while (out.size() < limit) {
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min(sizeof buffer, limit - out.size()));
    if (!ReadFile(handle_of(fd_.get()), buffer, wanted, &got, nullptr)) return last_error();
    if (got == 0) break;
    out.append(buffer, got);
  }
  return out;
}

Result<OutputFile> OutputFile::open_append(const std::filesystem::path& path) {
  // Append-only access (no FILE_WRITE_DATA) makes every write land at the
  // end, whoever else appends. Creating exclusively first tells a new file
  // from an existing one.
  constexpr DWORD kAccess = FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  HANDLE file = open_handle(path, kAccess, CREATE_NEW);
  if (file != INVALID_HANDLE_VALUE) return OutputFile(value_of(file), true);
  if (GetLastError() != ERROR_FILE_EXISTS) return last_error();
  file = open_handle(path, kAccess, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return last_error();
  return OutputFile(value_of(file), false);
}

Result<OutputFile> OutputFile::create_new(const std::filesystem::path& path) {
  const HANDLE file = open_handle(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  if (file == INVALID_HANDLE_VALUE) return last_error();
  return OutputFile(value_of(file), true);
}

Result<void> OutputFile::set_permissions(std::filesystem::perms) { return {}; }

Result<std::optional<char>> OutputFile::last_byte() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_of(fd_.get()), &size)) return last_error();
  if (size.QuadPart == 0) return std::optional<char>();
  OVERLAPPED at{};
  const auto offset = static_cast<unsigned long long>(size.QuadPart - 1);
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  char byte = 0;
  DWORD got = 0;
  if (!ReadFile(handle_of(fd_.get()), &byte, 1, &got, &at)) return last_error();
  if (got != 1) return Error{os_error_text(ERROR_HANDLE_EOF)};
  return std::optional<char>(byte);
}

Result<void> OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(handle_of(fd_.get()), bytes.data(), chunk, &written, nullptr)) return last_error();
    bytes.remove_prefix(written);
  }
  return {};
}

Result<void> OutputFile::sync() {
  if (!FlushFileBuffers(handle_of(fd_.get()))) return last_error();
  return {};
}

Result<FileLock> FileLock::open(const std::filesystem::path& lock_path) {
  const HANDLE file = open_handle(lock_path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return last_error();
  return FileLock(value_of(file));
}

Result<void> FileLock::lock() {
  OVERLAPPED whole{};
  if (!LockFileEx(handle_of(fd_.get()), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) return last_error();
  return {};
}

}  // namespace platform
