#pragma once
// The command table and the dispatcher. Each module registers the commands
// whose bodies it holds; a call is matched by its exact name, its arguments
// are read in table order, and it is answered exactly once.

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands/call.h"
#include "commands/runtime.h"
#include "commands/state_registry.h"
#include "commands/value_reader.h"

namespace commands {

// The complete text the web interface receives for a failing argument.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "invalid args `{key}` for command `{name}`: {detail}".
std::string argument_error_text(std::string_view command, std::string_view key, std::string_view detail);

// What a command's adapter reads its arguments from. Keyed arguments come from
// the payload object; [app], [state] and [window] are injected.
class CallArgs {
 public:
  explicit CallArgs(Call& call) : call_(call) {}

  const std::string& command() const { return call_.name; }

  template <class T>
  T required(std::string_view key) const {
    return read<T>(key, find_required(key));
  }

  // Absent when the key is missing or its value is null.
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const Json* value = find(key);
    if (!value || value->is_null()) return std::nullopt;
    return read<T>(key, *value);
  }

  // [app]
  Application& app() const { return *call_.app; }

  // [state]: the managed instance of T.
  template <class T>
  T& state() const;

  // [window]
  const Window& window() const;

 private:
  template <class T>
  T read(std::string_view key, const Json& value) const {
    try {
      return ValueReader<T>::read(value);
    } catch (const DecodeError& e) {
      fail(key, e.what());
    }
  }
  const Json* find(std::string_view key) const;  // throws on a bytes payload
  const Json& find_required(std::string_view key) const;  // throws when the key is missing
  [[noreturn]] void fail(std::string_view key, std::string_view detail) const;
  [[noreturn]] void state_not_managed() const;
  StateRegistry& registry() const;

  Call& call_;
};

enum class Mode {
  synchronous,       // runs inside the dispatcher call
  spawned,           // a coroutine task on the runtime's workers
  spawned_blocking,  // a task whose work runs on the blocking pool
};

// The queue whose thread runs a synchronous command (CommandWorker). The
// commands that wait on printers (a print holds its thread until its
// printers have taken the document in, up to its time-out) take turns on a
// queue of their own, so that no print holds any other command, the journal
// commands of a card sale among them.
enum class CommandQueue { general, printers };

using SyncAdapter = std::function<Answer(CallArgs&)>;
using AsyncAdapter = std::function<asio::awaitable<Answer>(CallArgs&)>;

class CommandTable {
 public:
  struct Entry {
    std::string name;
    Mode mode;
    SyncAdapter sync;
    AsyncAdapter async;
    CommandQueue queue = CommandQueue::general;
  };

  void add_sync(std::string_view name, SyncAdapter adapter, CommandQueue queue = CommandQueue::general);
  void add_spawned(std::string_view name, AsyncAdapter adapter);
  void add_spawned_blocking(std::string_view name, SyncAdapter adapter);

  // Exact, case-sensitive match; only names of the same length are compared.
  const Entry* find(std::string_view name) const;
  std::vector<const Entry*> entries() const;

 private:
  static constexpr std::size_t kLongestName = 64;
  void add(Entry entry);
  std::array<std::vector<Entry>, kLongestName + 1> by_length_;
};

// Runs or spawns the call when its name is a command and answers it exactly
// once; returns false, leaving the call untouched and unanswered, otherwise.
bool command_dispatcher(Call& call);

// The shell's answer to a declined call.
std::string command_not_found_text(std::string_view name);

// command_dispatcher, answering a declined call with the shell's text. A call
// whose arguments nest too deep (commands/nesting.h) is refused first.
void dispatch_call(Call call);

template <class T>
T& CallArgs::state() const {
  if (T* instance = registry().try_get<T>()) return *instance;
  state_not_managed();
}

}  // namespace commands
