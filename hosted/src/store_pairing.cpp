#include "store_pairing.h"

#include <cctype>
#include <regex>

#include "database.h"

namespace hosted {

std::optional<std::string> session_user_of(const Caller& caller) {
  static const std::regex kUuid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  if (caller.role != "authenticated") return std::nullopt;
  auto sub = caller.claims.find("sub");
  if (sub == caller.claims.end() || !sub->is_string()) return std::nullopt;
  std::string id = sub->get<std::string>();
  if (!std::regex_match(id, kUuid)) return std::nullopt;
  for (auto& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

std::optional<std::string> store_of_topic(const std::string& topic) {
  const std::string realtime = "realtime:";
  std::string name = topic.compare(0, realtime.size(), realtime) == 0 ? topic.substr(realtime.size()) : topic;
  const std::string store = "store:";
  if (name.compare(0, store.size(), store) != 0) return std::nullopt;
  std::string id = name.substr(store.size(), name.find(':', store.size()) - store.size());
  for (auto& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

std::map<std::string, std::string> paired_stores(Connection& conn, const std::vector<std::string>& user_ids) {
  std::map<std::string, std::string> out;
  if (user_ids.empty()) return out;
  std::string array = "{";
  for (const auto& id : user_ids) array += (array.size() > 1 ? "," : "") + id;
  array += "}";
  return in_transaction(conn, [&](Connection& c) {
    c.exec("select set_config('role', 'service_role', true)");
    auto rows = c.exec("select user_id::text, store_id::text from pos_private.paired_stores_of($1::uuid[])", {array});
    for (int i = 0; i < rows.size(); ++i) out[rows.text(i, 0)] = rows.text(i, 1);
    return out;
  });
}

}  // namespace hosted
