#include "change_feed.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>

#include "database.h"

namespace hosted {

namespace {

struct Change {
  long long id = 0;
  std::string table;
  std::string type;  // INSERT, UPDATE, DELETE
  nlohmann::json record;
  nlohmann::json old_record;
  std::string commit_timestamp;
};

// What a subscriber receives of the old row: all of it when the table keeps
// full old rows (replica identity full), else its primary key only, as with
// logical replication.
nlohmann::json visible_old_record(const Table& table, const nlohmann::json& old_record) {
  if (table.replica_identity_full || !old_record.is_object()) return old_record;
  nlohmann::json keys = nlohmann::json::object();
  for (const auto& k : table.primary_key)
    if (old_record.contains(k)) keys[k] = old_record[k];
  return keys;
}

nlohmann::json change_payload(const Table& table, const Change& change, const std::vector<long long>& ids) {
  nlohmann::json columns = nlohmann::json::array();
  for (const auto& c : table.columns) columns.push_back({{"name", c.name}, {"type", c.udt_name}});
  nlohmann::json data = {{"schema", Catalogue::kSchema}, {"table", change.table},
                         {"commit_timestamp", change.commit_timestamp}, {"type", change.type},
                         {"columns", columns}, {"errors", nullptr}};
  if (change.type != "DELETE") data["record"] = change.record;
  if (change.type != "INSERT") data["old_record"] = visible_old_record(table, change.old_record);
  return {{"ids", ids}, {"data", data}};
}

bool event_matches(const std::string& bound, const std::string& type) { return bound == "*" || bound == type; }

// For one role and set of claims: whether the row is visible, and which of the
// filters hold, in the order given.
struct Verdict {
  bool visible = false;
  std::vector<bool> filters;
};

Verdict judge(Connection& conn, const Table& table, const Change& change, const Caller& caller,
              const std::vector<FilterCondition>& filters) {
  return in_transaction(conn, [&](Connection& c) {
    Verdict verdict;
    c.exec("select set_config('role', $1, true), set_config('request.jwt.claims', $2, true)",
           {caller.role, caller.claims.dump()});
    const std::string qualified = std::string(Catalogue::kSchema) + "." + quote_ident(table.name);
    if (c.exec("select has_table_privilege($1, 'SELECT')", {qualified}).text(0, 0) != "t") return verdict;
    const nlohmann::json& row = change.type == "DELETE" ? change.old_record : change.record;
    std::vector<Param> params{row.dump()};
    std::string visible = "true";
    if (change.type != "DELETE" && !table.primary_key.empty()) {
      visible = "exists (select 1 from " + qualified + " _t where ";
      for (std::size_t i = 0; i < table.primary_key.size(); ++i) {
        const auto key = quote_ident(table.primary_key[i]);
        visible += (i ? " and _t." : "_t.") + key + " = _r." + key;
      }
      visible += ")";
    }
    std::string sql = "select " + visible;
    for (const auto& f : filters) sql += ", " + filter_sql(table, "_r", f, params);
    sql += " from json_populate_record(null::" + qualified + ", $1::json) _r";
    auto rows = c.exec(sql, params);
    verdict.visible = rows.text(0, 0) == "t";
    for (std::size_t i = 0; i < filters.size(); ++i) verdict.filters.push_back(rows.text(0, static_cast<int>(i + 1)) == "t");
    return verdict;
  });
}

void deliver(Connection& conn, const Catalogue& catalogue, RealtimeHub& hub, const Change& change) {
  const Table* table = catalogue.table(change.table);
  if (!table) return;
  // Subscribers with the same role and claims share one visibility check.
  std::map<std::string, std::vector<std::shared_ptr<const Subscription>>> groups;
  for (auto& s : hub.subscribers_of(change.table)) groups[s->caller.role + "\n" + s->caller.claims.dump()].push_back(s);
  for (const auto& [key, members] : groups) {
    std::vector<FilterCondition> filters;
    std::vector<std::pair<const Subscription*, const ChangeBinding*>> filtered;
    for (const auto& s : members)
      for (const auto& b : s->bindings)
        if (b.table == change.table && event_matches(b.event, change.type) && b.filter) {
          filters.push_back(*b.filter);
          filtered.emplace_back(s.get(), &b);
        }
    Verdict verdict;
    try {
      verdict = judge(conn, *table, change, members.front()->caller, filters);
    } catch (const std::exception& e) {
      std::cerr << "[hosted] realtime check failed for " << change.table << ": " << e.what() << "\n";
      continue;
    }
    if (!verdict.visible) continue;
    for (const auto& s : members) {
      std::vector<long long> ids;
      for (const auto& b : s->bindings) {
        if (b.table != change.table || !event_matches(b.event, change.type)) continue;
        bool passes = true;
        if (b.filter) {
          auto it = std::find(filtered.begin(), filtered.end(), std::make_pair(s.get(), &b));
          passes = verdict.filters[static_cast<std::size_t>(it - filtered.begin())];
        }
        if (passes) ids.push_back(b.id);
      }
      if (ids.empty()) continue;
      if (auto sink = s->sink.lock())
        sink->send(PhoenixMessage{s->join_ref, std::nullopt, s->topic, "postgres_changes",
                                  change_payload(*table, change, ids)});
    }
  }
}

constexpr const char* kTakeChanges = R"SQL(
delete from local_realtime.changes
where id in (select id from local_realtime.changes order by id limit 200)
returning id, table_name, type, coalesce(record::text, 'null'), coalesce(old_record::text, 'null'),
  to_char(commit_timestamp at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
)SQL";

}  // namespace

ChangeFeed::ChangeFeed(std::string conninfo, RealtimeHub& hub, CatalogueHolder& catalogue)
    : conninfo_(std::move(conninfo)), hub_(hub), catalogue_(catalogue) {}

ChangeFeed::~ChangeFeed() { stop(); }

void ChangeFeed::start() { thread_ = std::thread([this] { run(); }); }

void ChangeFeed::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void ChangeFeed::drain(Connection& conn) {
  const auto catalogue = catalogue_.get();
  for (;;) {
    auto rows = conn.exec(kTakeChanges);
    if (rows.size() == 0) return;
    std::vector<Change> changes;
    for (int i = 0; i < rows.size(); ++i) {
      changes.push_back({std::stoll(rows.text(i, 0)), rows.text(i, 1), rows.text(i, 2),
                         nlohmann::json::parse(rows.text(i, 3)), nlohmann::json::parse(rows.text(i, 4)),
                         rows.text(i, 5)});
    }
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.id < b.id; });
    for (const auto& change : changes) deliver(conn, *catalogue, hub_, change);
  }
}

void ChangeFeed::run() {
  auto backoff = std::chrono::milliseconds(200);
  while (!stopping_) {
    try {
      Connection conn(conninfo_);
      conn.exec("listen local_realtime");
      conn.exec("listen pgrst");
      // Changes queued while nobody listened are stale: nobody was subscribed to them.
      conn.exec("delete from local_realtime.changes");
      backoff = std::chrono::milliseconds(200);
      while (!stopping_) {
        pollfd fd{PQsocket(conn.raw()), POLLIN, 0};
        if (poll(&fd, 1, 250) < 0) continue;
        if (!PQconsumeInput(conn.raw())) throw DbError("08006", PQerrorMessage(conn.raw()), "", "");
        bool changed = false;
        while (PGnotify* note = PQnotifies(conn.raw())) {
          const std::string channel = note->relname;
          const std::string extra = note->extra;
          PQfreemem(note);
          if (channel == "local_realtime") changed = true;
          if (channel == "pgrst" && (extra.empty() || extra == "reload schema")) {
            catalogue_.set(Catalogue::load(conn));
            std::cerr << "[hosted] schema reloaded\n";
          }
        }
        if (changed) drain(conn);
      }
    } catch (const std::exception& e) {
      if (stopping_) break;
      std::cerr << "[hosted] change feed: " << e.what() << "; reconnecting\n";
      std::this_thread::sleep_for(backoff);
      backoff = std::min(backoff * 2, std::chrono::milliseconds(5000));
    }
  }
}

}  // namespace hosted
