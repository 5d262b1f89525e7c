#pragma once
// A request and an answer as the route handlers see them, apart from the
// network library.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hosted {

struct Request {
  std::string method;
  std::string path;  // without the query
  std::string query;  // after "?", undecoded
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string client_address;  // of the TCP peer

  std::optional<std::string> header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

struct Answer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

inline Answer json_answer(int status, std::string body) {
  return Answer{status, std::move(body), {{"Content-Type", "application/json; charset=utf-8"}}};
}

}  // namespace hosted
