#include <algorithm>

#include "app/run.h"

namespace app {

namespace {

// Visible ASCII, blanks and tabs: the bytes an HTTP header value may hold
// without being mangled or splitting the request.
bool is_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](unsigned char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

}  // namespace

platform::Result<std::vector<Header>> updater_request_headers(const std::optional<std::string>& access_token) {
  std::vector<Header> headers;
  if (access_token && !access_token->empty()) {
    const std::string value = "token " + *access_token;
    if (!is_header_value(value)) return platform::error("failed to set updater auth header");
    headers.emplace_back("Authorization", value);
  }
  const std::string accept = "application/octet-stream";
  if (!is_header_value(accept)) return platform::error("failed to set updater accept header");
  headers.emplace_back("Accept", accept);
  return headers;
}

}  // namespace app
