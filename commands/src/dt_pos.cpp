#include "commands/dt_pos.h"

#include <cstdint>
#include <string>
#include <vector>

namespace commands {

void register_dt_pos_command(CommandTable& table) {
  table.add_spawned("dt_pos_exchange", [](CallArgs& args) -> asio::awaitable<Answer> {
    // Read only so that a malformed call gets its argument error.
    (void)args.required<std::string>("host");
    (void)args.required<std::uint16_t>("port");
    (void)args.required<std::string>("encoding");
    (void)args.required<std::vector<std::string>>("frames");
    (void)args.required<bool>("response");
    co_return Answer::failure("DT dev transport unavailable");
  });
}

}  // namespace commands
