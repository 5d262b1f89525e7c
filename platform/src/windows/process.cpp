// Starting programs on Windows: CreateProcessW with a command line quoted
// the way the C run-time splits it again, never through cmd.exe. A captured
// run goes into a job object, so that the time limit ends the program and
// everything it started.

#include "platform/process.h"
#include "platform/windows_process.h"

#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include <algorithm>
#include <future>
#include <thread>

#include "wide.h"

namespace platform {

using windows::Handle;
using windows::narrow;
using windows::widen;

// Reads this process's own arguments, environment and error texts, and starts other programs. Most
// starts go through create(), which finds the program's file, builds the command line and
// environment block, and limits which handles the child inherits. run_and_capture() adds a pipe, a
// job object and a time limit around it, while start_detached_program() calls CreateProcessW
// directly. Failures come back as a Result whose text is mostly made by os_error_text() from the
// Windows error code.
std::uint32_t current_process_id() { return GetCurrentProcessId(); }

// The parameters are ignored because main's char arguments are in the ANSI code page, which cannot
// hold every character; the wide command line is split again instead.
std::vector<std::string> program_arguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  // Starts at 1 to leave out the program's own name. If the split failed, wide is null and the
  // list stays empty.
  for (int i = 1; wide && i < count; ++i) arguments.push_back(narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

// In text mode the C run-time would write "\n" as "\r\n" and drop the "\r" again on reading, which
// corrupts binary data and byte counts.
void use_binary_standard_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

std::optional<std::string> environment_variable(const std::string& name) {
  const std::wstring wide_name = widen(name);
  std::wstring value(64, L'\0');
  for (;;) {
    // A length of 0 means either an empty variable or a missing one, and only the last error tells
    // them apart. It is cleared first so that an older error is not taken for this call's.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // On success the length leaves out the terminator, so it is below the buffer size; otherwise
    // it is the size needed, terminator included. A value of 100 characters first gives 101, the
    // buffer grows to 101, and the second call gives 100. The loop also copes with a value that
    // grows between the calls.
    if (length < value.size()) {
      value.resize(length);
      return narrow(value);
    }
    value.resize(length);
  }
}

std::string os_error_text(int error_number) {
  // Operating-system errors are reported in English, whatever the system's
  // language; a system without English messages gives its own.
  wchar_t* buffer = nullptr;
  // The system allocates the text, hence the cast pointer to a pointer and the LocalFree below.
  // Inserts such as %1 stay as they are, since no arguments are passed for them.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD length = FormatMessageW(flags, nullptr, static_cast<DWORD>(error_number),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<LPWSTR>(&buffer), 0,
                                nullptr);
  if (length == 0) {
    length = FormatMessageW(flags, nullptr, static_cast<DWORD>(error_number), 0, reinterpret_cast<LPWSTR>(&buffer), 0,
                            nullptr);
  }
  std::string message = length ? narrow({buffer, length}) : "Unknown error";
  if (buffer) LocalFree(buffer);
  // System messages end in a line break, which would split the final text: code 5 becomes "Access
  // is denied. (os error 5)".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message + " (os error " + std::to_string(error_number) + ")";
}

namespace {

// Call this directly after the failed call, before anything else can change the thread's last
// error.
Error last_error() { return Error{os_error_text(static_cast<int>(GetLastError()))}; }

// One argument as the C run-time's command-line splitter reads it back:
// quoted when it holds a blank or a quote (or is empty), backslashes doubled
// only before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  // Without quotes around it, an argument's backslashes are all literal, even at the end, so it
  // goes in unchanged.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Doubles the backslashes before a quote and adds one to escape the quote itself: one
    // backslash and a quote become three backslashes and a quote. Before any other character the
    // count is written as it was.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // Backslashes at the end stand before the closing quote, so they are doubled; otherwise the last
  // one would escape that quote and the next argument would run into this one.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring command_line(const std::wstring& program, const std::vector<std::string>& args) {
  std::wstring line;
  append_quoted(line, program);
  for (const auto& arg : args) append_quoted(line, widen(arg));
  return line;
}

// Our environment with the extra variables replacing any of the same name
// (names compare without case, as Windows does), as a CreateProcessW block.
std::wstring environment_block(const ProcessSpec& spec) {
  std::vector<std::wstring> extra;
  for (const auto& [name, value] : spec.extra_env) extra.push_back(widen(name + "=" + value));
  std::wstring block;
  wchar_t* ours = GetEnvironmentStringsW();
  for (const wchar_t* entry = ours; entry && *entry; entry += wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    const auto equals = text.find(L'=', 1);  // "=C:=C:\..." entries start with '='
    bool replaced = false;
    for (const auto& [name, value] : spec.extra_env) {
      const std::wstring wide_name = widen(name);
      // Comparing lengths first rules out names that are only a prefix of the other, and entries
      // without an equals sign, whose position is npos.
      if (equals == wide_name.size() &&
          CompareStringOrdinal(entry, static_cast<int>(equals), wide_name.c_str(), static_cast<int>(equals), TRUE) ==
              CSTR_EQUAL) {
        replaced = true;
        break;
      }
    }
    if (!replaced) block.append(text).push_back(L'\0');
  }
  if (ours) FreeEnvironmentStringsW(ours);
  for (const auto& entry : extra) block.append(entry).push_back(L'\0');
  // Each entry ends in a null; this further one marks the end of the block.
  block.push_back(L'\0');
  return block;
}

// The program's file: a bare name is looked up on PATH (with ".exe" added
// when it has no extension), as CreateProcessW's own search would.
Result<std::wstring> program_file(const std::string& program) {
  const std::wstring wide = widen(program);
  // A name with a separator or colon is a path and is not searched for: it is tried as given, then
  // with ".exe" added.
  if (wide.find_first_of(L"\\/:") != std::wstring::npos) {
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return wide;
    const std::wstring with_exe = wide + L".exe";
    if (GetFileAttributesW(with_exe.c_str()) != INVALID_FILE_ATTRIBUTES) return with_exe;
    return error("program not found");
  }
  wchar_t found[MAX_PATH * 4];
  const DWORD length = SearchPathW(nullptr, wide.c_str(), L".exe", static_cast<DWORD>(std::size(found)), found, nullptr);
  // A length at or above the buffer size means the path did not fit, so the buffer holds no usable
  // result.
  if (length == 0 || length >= std::size(found)) return error("program not found");
  return std::wstring(found, length);
}

struct Started {
  Handle process;
  Handle thread;
};

// CreateProcessW of `spec` (the program and its arguments); the handles
// given (and no other) reach the child, as its standard streams. No input
// handle: the child has no standard input.
Result<Started> create(const ProcessSpec& spec, DWORD flags, HANDLE output, HANDLE error_output,
                       HANDLE input = nullptr) {
  auto file = program_file(spec.program);
  if (!file) return Error{file.error()};
  std::wstring line = command_line(*file, spec.args);
  std::wstring environment = environment_block(spec);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  HANDLE inherited[3] = {};
  DWORD inherited_count = 0;
  for (HANDLE handle : {output, error_output, input}) {
    // Without an output handle nothing is inherited, and the other two handles are ignored as
    // well.
    if (output && handle) inherited[inherited_count++] = handle;
  }
  std::vector<unsigned char> attribute_storage;
  if (inherited_count > 0) {
    SIZE_T size = 0;
    // This first call has no list to fill; it only reports the storage size the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attribute_storage.resize(size);
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
    if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) ||
        !UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   inherited_count * sizeof(HANDLE), nullptr, nullptr)) {
      return last_error();
    }
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = error_output ? error_output : output;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION info{};
  // The command line is passed as a writable buffer because CreateProcessW may modify it in place.
  const BOOL created = CreateProcessW(file->c_str(), line.data(), nullptr, nullptr, inherited_count > 0,
                                      flags | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                                      nullptr, &startup.StartupInfo, &info);
  // Kept before the attribute list is deleted, as that call could change the last error.
  const DWORD failure = GetLastError();
  if (startup.lpAttributeList) DeleteProcThreadAttributeList(startup.lpAttributeList);
  if (!created) {
    if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND) return error("program not found");
    return Error{os_error_text(static_cast<int>(failure))};
  }
  return Started{Handle(info.hProcess), Handle(info.hThread)};
}

}  // namespace

Result<HANDLE> windows::start_with_standard_handles(const ProcessSpec& spec, HANDLE input, HANDLE output,
                                                   HANDLE error_output) {
  auto started = create(spec, 0, output, error_output, input);
  if (!started) return Error{started.error()};
  // The caller takes over the process handle and must close it.
  return started->process.release();
}

// Does not wait for the program, and its exit code is not reported.
Result<void> spawn_detached(const ProcessSpec& spec) {
  auto started = create(spec, 0, nullptr, nullptr);
  if (!started) return Error{started.error()};
  return {};
}

// Takes the path as it is, with no PATH search. The child gets our environment unchanged and none
// of our handles; an empty working_dir means our current directory.
Result<void> start_detached_program(const std::filesystem::path& program, const std::filesystem::path& working_dir) {
  std::wstring line;
  append_quoted(line, program.wstring());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // A process group and no console of ours: the agent outlives us and never
  // gets our console's Ctrl+C.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr,
                      working_dir.empty() ? nullptr : working_dir.c_str(), &startup, &info)) {
    return last_error();
  }
  // Closing these handles does not end the program.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return {};
}

Result<ProcessOutput> run_and_capture(const ProcessSpec& spec, std::chrono::milliseconds limit,
                                      const std::filesystem::path& standard_input) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle input;
  if (!standard_input.empty()) {
    input.reset(CreateFileW(standard_input.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!input.valid()) return last_error();
  }
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return last_error();
  Handle reader(read_end), writer(write_end);
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE error_output = nullptr;
  // An inheritable copy of our own error stream, so the child's errors go where ours go and stay
  // out of the captured text. Without a valid copy, create() sends them to the pipe.
  DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &error_output, 0, TRUE,
                  DUPLICATE_SAME_ACCESS);
  Handle error_copy(error_output);

  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return last_error();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Closing the last job handle ends whatever still runs in the job.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  // Started suspended so that it is in the job before its first instruction; whatever it starts
  // then belongs to the job too.
  auto started = create(spec, CREATE_SUSPENDED, write_end, error_copy.valid() ? error_copy.get() : nullptr,
                        input.valid() ? input.get() : nullptr);
  // Our write end must be closed before reading: the pipe reports its end only once every write
  // handle is gone.
  writer.reset();
  error_copy.reset();
  input.reset();
  if (!started) return Error{started.error()};
  AssignProcessToJobObject(job.get(), started->process.get());
  ResumeThread(started->thread.get());

  // Reading on another thread lets the wait below be limited, and keeps the pipe drained so that a
  // program with much output does not block on a full one.
  auto output = std::async(std::launch::async, [&reader] {
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
    return out;
  });
  const bool timed_out = output.wait_for(limit) == std::future_status::timeout;
  // Must come before output.get(): ending the job closes its write handles, which lets the reader
  // finish. Output read until then is still returned.
  if (timed_out) TerminateJobObject(job.get(), 1);
  ProcessOutput out;
  out.standard_output = output.get();
  WaitForSingleObject(started->process.get(), INFINITE);
  DWORD code = 0;
  // After a time-out exit_code is left as ProcessOutput sets it, so the 1 given to
  // TerminateJobObject is not reported.
  if (!timed_out && GetExitCodeProcess(started->process.get(), &code)) out.exit_code = static_cast<int>(code);
  return out;
}

}  // namespace platform
