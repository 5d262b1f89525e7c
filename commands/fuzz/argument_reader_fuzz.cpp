// libFuzzer target: any bytes as a command payload must give exactly one
// answer and never crash the reader.
#include <cstdint>
#include <future>
#include <string>

#include "commands/application.h"
#include "commands/command_table.h"

namespace {

// Input that parses as JSON becomes the payload of one probe_printer call, dispatched on an
// application shared by all runs, and the call's Reply counts the answer.
enum class Size { hide, normal, quad };

}  // namespace

template <>
struct commands::ChoiceNames<Size> {
  // Listed in enumerator order: quad has value 2 and stands at index 2.
  static constexpr std::array<std::string_view, 3> names = {"hide", "normal", "quad"};
};

namespace {

commands::Application& application() {
  static commands::Application* app = [] {
    auto* a = new commands::Application();
    // A synchronous command runs inside the dispatcher call, so its answer is in before the count
    // is checked. The first argument that fails to read throws, leaving later ones unread.
    a->commands().add_sync("probe_printer", [](commands::CallArgs& args) {
      args.required<std::string>("port");
      args.required<std::uint32_t>("baudRate");
      args.optional<std::uint8_t>("kickPin");
      args.optional<std::vector<std::string>>("frames");
      args.optional<Size>("size");
      args.optional<float>("factor");
      args.optional<std::int64_t>("amount");
      return commands::Answer::null();
    });
    return a;
  }();
  return *app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto payload = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (payload.is_discarded()) return 0;
  int answers = 0;
  commands::Call call{"probe_printer", std::move(payload), &application(), commands::Window{"main"},
                      commands::Reply([&answers](commands::Answer) { ++answers; })};
  commands::dispatch_call(std::move(call));
  // Reply drops later answers, so the count is 0 or 1 and this traps on an unanswered call.
  if (answers != 1) __builtin_trap();
  return 0;
}
