#pragma once
// The few calls that the portable parts of this library make into the
// system-specific files (posix/*.cpp on Linux, windows/*.cpp on Windows; the
// build compiles one set). Private to the library.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/result.h"

namespace platform::native {

// Seconds east of UTC of the system's zone at `at` (Korea: 32400).
long utc_offset_seconds(Clock::time_point at);

// Overwrites the bytes with zeros in a way the compiler keeps.
void secure_zero(void* bytes, std::size_t size);

// The folder below which the application configuration and data folders
// lie when no XDG variable names one: ~/.config and ~/.local/share on Linux,
// the roaming application data folder on Windows.
Result<std::filesystem::path> default_config_base();
Result<std::filesystem::path> default_data_base();

// "x86", "x64", "arm" or "arm64": what this program is built for.
std::string built_architecture();

// A running process of a program name.
struct ProcessEntry {
  std::uint32_t pid = 0;
  std::string name;  // the name as the system lists it
};

// The running processes whose program file name is `program_name` (ASCII
// case ignored).
Result<std::vector<ProcessEntry>> processes_named(std::string_view program_name);

// Ends the process at once. None when it was ended (or had ended already);
// else why not ("access is denied" when we lack the rights).
std::optional<std::string> kill_process(std::uint32_t pid);

// The (interface, IPv4 address) pairs in the system's interface order, and
// the interfaces that carry a default route.
struct InterfaceAddresses {
  std::vector<std::pair<std::string, std::string>> addresses;
  std::vector<std::string> default_route_interfaces;
};
Result<InterfaceAddresses> interface_addresses();

}  // namespace platform::native
