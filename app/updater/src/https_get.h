#pragma once
// One HTTPS download into memory, with the redirects followed here rather
// than by the library, so that the rule for Authorization is ours: it goes
// only to the address's own scheme, host and port.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_updater/updater.h"
#include "platform/result.h"

namespace app_updater {

struct HttpsGet {
  std::string url;
  std::vector<Header> headers;  // in the order they are sent
  std::size_t max_bytes = 0;    // a longer answer fails
  std::optional<std::string> local_tls_certificate;
  // Once, when the final answer's body begins (content length when told).
  std::function<void(std::optional<std::uint64_t>)> on_start = {};
  // Each piece of the final answer's body as it arrives.
  std::function<void(std::size_t)> on_chunk = {};
};

// The final answer's body; fails on any status but 200 after redirects, on
// an address that is not HTTPS, on a body cut short or too long, and on a
// transfer that stalls for a minute.
platform::Result<std::string> https_get(const HttpsGet& request);

}  // namespace app_updater
