#pragma once
// The update manifest at the endpoint:
//   {"version": "0.2.261", "notes": "...",
//    "packages": {"linux-x86_64": {"url": "https://...", "signature": "<.minisig text>"},
//                 "windows-x86": {...}}}
// Fields other than these are ignored.

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace app_updater {

struct Package {
  std::string url;
  std::string signature;
};

struct Manifest {
  std::string version;
  std::optional<Package> package;  // the entry for the platform asked for
};

platform::Result<Manifest> parse_manifest(std::string_view json_text, std::string_view platform);

}  // namespace app_updater
