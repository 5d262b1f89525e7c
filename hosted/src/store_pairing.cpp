/*
 * Decides whose pairing counts for a realtime caller and what that caller may do on a topic.
 * session_user_of turns the claims into a lower-case user id, and such ids go as one array
 * parameter to paired_stores or session_pairings. The store ids those return can be held against
 * the one store_of_topic cuts from a topic. topic_access asks the row policies themselves by
 * trying a read and an insert. The database functions set roles for the current transaction only,
 * so their statements must stay inside in_transaction.
 */
#include "store_pairing.h"

#include <cctype>

#include "database.h"

namespace hosted {

std::optional<std::string> session_user_of(const Caller& caller) {
  if (caller.role != "authenticated") return std::nullopt;
  auto sub = caller.claims.find("sub");
  if (sub == caller.claims.end() || !sub->is_string()) return std::nullopt;
  std::string id = sub->get<std::string>();
  // A UUID: 8-4-4-4-12 hexadecimal digits. (Asked for every request, so no regular expression.)
  if (id.size() != 36) return std::nullopt;
  // Postgres prints a uuid in lower case and the maps below are keyed by that text, so an id left
  // in upper case would miss its own entry.
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i]))) return std::nullopt;
    id[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(id[i])));
  }
  return id;
}

std::string policy_topic(const std::string& topic) {
  const std::string realtime = "realtime:";
  return topic.compare(0, realtime.size(), realtime) == 0 ? topic.substr(realtime.size()) : topic;
}

std::optional<std::string> store_of_topic(const std::string& topic) {
  std::string name = policy_topic(topic);
  const std::string store = "store:";
  if (name.compare(0, store.size(), store) != 0) return std::nullopt;
  // For "store:ab:bus" the colon is found at 8, and 8 - 6 leaves "ab". Without a second colon,
  // npos - 6 is still far past the end and substr stops there. "store:" gives an empty id, not
  // nullopt.
  std::string id = name.substr(store.size(), name.find(':', store.size()) - store.size());
  for (auto& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

namespace {

// A uuid[] literal of the ids (UUIDs, checked by session_user_of).
std::string uuid_array(const std::vector<std::string>& ids) {
  std::string array = "{";
  for (const auto& id : ids) array += (array.size() > 1 ? "," : "") + id;
  return array + "}";
}

}  // namespace

std::map<std::string, std::string> paired_stores(Connection& conn, const std::vector<std::string>& user_ids) {
  std::map<std::string, std::string> out;
  if (user_ids.empty()) return out;
  const std::string array = uuid_array(user_ids);
  return in_transaction(conn, [&](Connection& c) {
    c.exec("select set_config('role', 'service_role', true)");
    auto rows = c.exec("select user_id::text, store_id::text from pos_private.paired_stores_of($1::uuid[])", {array});
    for (int i = 0; i < rows.size(); ++i) out[rows.text(i, 0)] = rows.text(i, 1);
    return out;
  });
}

std::map<std::string, SessionPairing> session_pairings(Connection& conn, const std::vector<std::string>& user_ids) {
  std::map<std::string, SessionPairing> out;
  if (user_ids.empty()) return out;
  return in_transaction(conn, [&](Connection& c) {
    c.exec("select set_config('role', 'service_role', true)");
    // A null valid_until becomes the largest int64, which stoll still accepts, so it reads as no
    // end. Fractions round down: 100.9 gives 100, never a second too many.
    auto rows = c.exec(
        "select user_id::text, store_id::text, device_row_id::text, "
        "coalesce(floor(extract(epoch from valid_until))::bigint, 9223372036854775807)::text "
        "from pos_private.session_pairings_of($1::uuid[])",
        {uuid_array(user_ids)});
    for (int i = 0; i < rows.size(); ++i)
      out[rows.text(i, 0)] = SessionPairing{rows.text(i, 1), rows.text(i, 2), std::stoll(rows.text(i, 3))};
    return out;
  });
}

TopicAccess topic_access(Connection& conn, const Caller& caller, const std::string& topic) {
  return in_transaction(conn, [&](Connection& c) {
    TopicAccess access;
    // Nothing of the probe is kept: all of it is rolled back to here.
    c.exec("savepoint probe");
    // The message the caller must be able to read is written past the policies.
    c.exec("select set_config('role', 'service_role', true)");
    const auto id =
        c.exec("insert into realtime.messages (topic, extension, private) values ($1, 'broadcast', true) returning id::text",
               {topic})
            .text(0, 0);
    c.exec(
        "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
        "set_config('realtime.topic', $3, true)",
        {caller.role, caller.claims.dump(), topic});
    // Each check as the caller; a refusal (42501: a policy, or a role without
    // the table's grants) answers false.
    auto allowed = [&](auto&& statement) {
      // After an error Postgres refuses further statements until a rollback, so without this
      // savepoint a refused read would break the write check too. The role and claims were set
      // before it and survive that rollback.
      c.exec("savepoint policy_check");
      try {
        const bool answer = statement();
        c.exec("release savepoint policy_check");
        return answer;
      } catch (const DbError& e) {
        if (e.sqlstate != "42501") throw;
        c.exec("rollback to savepoint policy_check");
        return false;
      }
    };
    access.read = allowed([&] {
      return c.exec("select exists (select 1 from realtime.messages where id = $1::uuid)", {id}).text(0, 0) == "t";
    });
    // No "returning" here: it would make Postgres apply the select policies as well, and a caller
    // that may send but not hear would be refused.
    access.write = allowed([&] {
      c.exec("insert into realtime.messages (topic, extension, private) values ($1, 'broadcast', true)", {topic});
      return true;
    });
    c.exec("rollback to savepoint probe");
    return access;
  });
}

}  // namespace hosted
