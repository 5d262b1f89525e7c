/*
 * Registers commands by name and carries a call from its arrival to its reply. dispatch_call
 * refuses payloads nested too deeply, then command_dispatcher looks the name up and either runs
 * the adapter on the calling thread or hands the call to the runtime as a task. Adapters read
 * their arguments through CallArgs, which reports a bad one by throwing ArgumentError; the code
 * around the adapter turns that and other exceptions into failure answers. The Call owns the
 * reply, so it moves along with the work.
 */
#include "commands/command_table.h"

#include <boost/asio/post.hpp>

#include "commands/application.h"
#include "commands/nesting.h"
#include "platform/paths.h"

namespace commands {

Answer Answer::success(const nlohmann::json& value) {
  // The replace handler puts U+FFFD where a string holds invalid UTF-8; the default handler would
  // throw here and lose the answer.
  return success_json_text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Answer Answer::success(const nlohmann::ordered_json& value) {
  return success_json_text(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

platform::Result<std::filesystem::path> Application::resolve_app_data_dir() const { return platform::app_data_dir(); }

platform::Result<std::filesystem::path> Application::resolve_app_config_dir() const {
  return platform::app_config_dir();
}

// ---- arguments ----

std::string argument_error_text(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

void CallArgs::fail(std::string_view key, std::string_view detail) const {
  throw ArgumentError(argument_error_text(call_.name, key, detail));
}

// Null means the key is absent, while a key holding JSON null gives a pointer to that null. A
// bytes payload has no keys to look in, so it fails even for an argument that may be absent.
const Json* CallArgs::find(std::string_view key) const {
  const auto* json = std::get_if<nlohmann::json>(&call_.payload);
  if (!json) {
    fail(key, "command " + call_.name + " expected a value for key " + std::string(key) +
                  " but the IPC call used a bytes payload");
  }
  // An array or a plain value counts as an object without keys: optional arguments read as absent,
  // required ones as missing.
  if (!json->is_object()) return nullptr;
  auto it = json->find(key);
  return it == json->end() ? nullptr : &*it;
}

const Json& CallArgs::find_required(std::string_view key) const {
  const Json* value = find(key);
  if (!value) fail(key, "command " + call_.name + " missing required key " + std::string(key));
  return *value;
}

StateRegistry& CallArgs::registry() const { return call_.app->states(); }

void CallArgs::state_not_managed() const {
  throw ArgumentError("state not managed for field `state` on command `" + call_.name +
                      "`. You must register the state with the application before using this command");
}

const Window& CallArgs::window() const {
  if (!call_.window || !call_.window->own_webview) {
    throw ArgumentError("the calling webview of command `" + call_.name +
                        "` is not the window's own webview");
  }
  return *call_.window;
}

// ---- table ----

void CommandTable::add(Entry entry) {
  // The length is also the index into by_length_, so this check has to come before the push below.
  if (entry.name.empty() || entry.name.size() > kLongestName) throw std::logic_error("bad command name");
  if (find(entry.name)) throw std::logic_error("command registered twice: " + entry.name);
  by_length_[entry.name.size()].push_back(std::move(entry));
}

void CommandTable::add_sync(std::string_view name, SyncAdapter adapter, CommandQueue queue) {
  add(Entry{std::string(name), Mode::synchronous, std::move(adapter), {}, queue});
}

void CommandTable::add_spawned(std::string_view name, AsyncAdapter adapter) {
  add(Entry{std::string(name), Mode::spawned, {}, std::move(adapter)});
}

void CommandTable::add_spawned_blocking(std::string_view name, SyncAdapter adapter) {
  add(Entry{std::string(name), Mode::spawned_blocking, std::move(adapter), {}});
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  if (name.empty() || name.size() > kLongestName) return nullptr;
  // Only names of the same length are compared, byte for byte, so case and trailing blanks matter.
  for (const auto& entry : by_length_[name.size()]) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Ordered by name length, then by registration. The pointers refer to the table's own entries and
// must not outlive it.
std::vector<const CommandTable::Entry*> CommandTable::entries() const {
  std::vector<const Entry*> out;
  for (const auto& bucket : by_length_) {
    for (const auto& entry : bucket) out.push_back(&entry);
  }
  return out;
}

// ---- dispatch ----

namespace {

// A body that throws is answered with a failure instead of leaving the web
// interface's call pending for ever.
Answer run_sync_adapter(const CommandTable::Entry& entry, Call& call) {
  CallArgs args(call);
  try {
    return entry.sync(args);
  } catch (const ArgumentError& e) {
    return Answer::failure(e.what());
  } catch (const TaskFailed& e) {
    // The text already reads "task 7 panicked with ...", so it passes unwrapped.
    return Answer::failure(e.what());
  } catch (const std::exception& e) {
    return Answer::failure("command " + call.name + " panicked with message " + quote_text(e.what()));
  } catch (...) {
    return Answer::failure("command " + call.name + " panicked");
  }
}

// The call is taken by value so that it lives in the coroutine's frame, where args refers to it
// across suspensions. The entry is only referenced and must stay in the table until the task ends.
asio::awaitable<void> spawned_task(const CommandTable::Entry& entry, Call call) {
  Runtime& runtime = call.app->runtime();
  const std::uint64_t task_id = runtime.next_task_id();
  CallArgs args(call);
  Answer answer = Answer::null();
  std::string failure;
  try {
    if (entry.mode == Mode::spawned) {
      // The lambda may capture entry and args by reference because this frame stays suspended
      // until the work has finished. run_blocking draws a task id of its own, so a failure of the
      // work names that number and not task_id.
      answer = co_await entry.async(args);
    } else {
      // Argument failures are answers; anything else thrown by the work is
      // reported as the runtime's description of the failed task.
      answer = co_await runtime.run_blocking([&entry, &args]() -> Answer {
        // Caught inside the work, because run_blocking would turn it into TaskFailed and the
        // caller would get the panic wording in place of the plain argument error.
        try {
          return entry.sync(args);
        } catch (const ArgumentError& e) {
          return Answer::failure(e.what());
        }
      });
    }
  } catch (const ArgumentError& e) {
    failure = e.what();
  } catch (const TaskFailed& e) {
    failure = e.what();
  } catch (const std::exception& e) {
    failure = panic_text(task_id, e.what());
  } catch (...) {
    failure = panic_text(task_id, nullptr);
  }
  if (!failure.empty()) answer = Answer::failure(failure);
  call.reply(std::move(answer));
}

}  // namespace

// False means the name is unknown and the call is untouched, so the caller can still reply through
// it. After true the call may have been moved from.
bool command_dispatcher(Call& call) {
  const CommandTable::Entry* entry = call.app->commands().find(call.name);
  if (!entry) return false;
  if (entry->mode == Mode::synchronous) {
    call.reply(run_sync_adapter(*entry, call));
    return true;
  }
  // std::function needs a callable that can be copied, which the shared_ptr provides without
  // copying the Call. The Call is moved out when the lambda runs, so it can run only once.
  call.app->runtime().spawn(
      [entry, moved = std::make_shared<Call>(std::move(call))]() -> asio::awaitable<void> {
        return spawned_task(*entry, std::move(*moved));
      });
  return true;
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

void dispatch_call(Call call) {
  // Comes before the lookup, so a payload that is too deep gets this refusal even under an unknown
  // name.
  if (auto refused = nesting_refusal(call.name, call.payload)) {
    call.reply(Answer::failure(std::move(*refused)));
    return;
  }
  if (!command_dispatcher(call)) call.reply(Answer::failure(command_not_found_text(call.name)));
}

}  // namespace commands
