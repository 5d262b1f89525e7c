/*
 * Carries queued database changes to realtime subscribers on one background thread. run() keeps
 * the listening connection and wakes on notifications, drain() empties the queue table in batches,
 * and deliver() sorts the subscribers into groups, has judge() check the row once per group and
 * sends one message to each subscriber with a matching binding. Listening, checks and catalogue
 * reloads share that connection and thread, so they happen strictly one after another. An
 * exception that reaches run() drops the connection, and the next round sets everything up again
 * on a new one.
 */
#include "change_feed.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>

#include "database.h"
#include "pairing_checks.h"
#include "store_pairing.h"

namespace hosted {

namespace {

// One row of kTakeChanges. drain() fills it by position, so the fields must stay in the order of
// the returning list.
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
  // A missing old row arrives as JSON null, which is not an object and is passed on unchanged.
  if (table.replica_identity_full || !old_record.is_object()) return old_record;
  nlohmann::json keys = nlohmann::json::object();
  // With primary key id, {"id":7,"name":"x"} shrinks to {"id":7}; a table without a key leaves an
  // empty object.
  for (const auto& k : table.primary_key)
    if (old_record.contains(k)) keys[k] = old_record[k];
  return keys;
}

// `ids` are the bindings of one subscription that matched, so a client with several bindings gets
// the change once. An UPDATE carries both rows, an INSERT only the new one and a DELETE only the
// old one.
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
  // Stays false when judge() returns early; `filters` is then empty, so callers must test this
  // before indexing.
  bool visible = false;
  std::vector<bool> filters;
};

// Runs as the caller: the settings are local to the transaction, so the feed's connection has its
// own role back for the next group or batch.
Verdict judge(Connection& conn, const Table& table, const Change& change, const Caller& caller,
              const std::vector<FilterCondition>& filters) {
  return in_transaction(conn, [&](Connection& c) {
    Verdict verdict;
    c.exec("select set_config('role', $1, true), set_config('request.jwt.claims', $2, true)",
           {caller.role, caller.claims.dump()});
    const std::string qualified = std::string(Catalogue::kSchema) + "." + quote_ident(table.name);
    // Evaluated as the role set above. Without the grant the lookup below would raise an error
    // instead of answering no.
    if (c.exec("select has_table_privilege($1, 'SELECT')", {qualified}).text(0, 0) != "t") return verdict;
    const nlohmann::json& row = change.type == "DELETE" ? change.old_record : change.record;
    // The row must stay the first parameter, as the query reads it as $1; the filters get the list
    // after it.
    std::vector<Param> params{row.dump()};
    std::string visible = "true";
    if (change.type != "DELETE" && !table.primary_key.empty()) {
      // Looks the row up again by its key under the role's policies; a row that has since been
      // deleted is not found and counts as not visible. A key of a and b gives _t."a" = _r."a" and
      // _t."b" = _r."b".
      visible = "exists (select 1 from " + qualified + " _t where ";
      for (std::size_t i = 0; i < table.primary_key.size(); ++i) {
        const auto key = quote_ident(table.primary_key[i]);
        visible += (i ? " and _t." : "_t.") + key + " = _r." + key;
      }
      visible += ")";
    }
    std::string sql = "select " + visible;
    for (const auto& f : filters) sql += ", " + filter_sql(table, "_r", f, params);
    // Turning the JSON into a row of the table's own type lets the filters work on typed columns
    // rather than on text.
    sql += " from json_populate_record(null::" + qualified + ", $1::json) _r";
    auto rows = c.exec(sql, params);
    verdict.visible = rows.text(0, 0) == "t";
    // Column 0 is the visibility, so filter i is in column i + 1. Anything but "t" counts as not
    // holding.
    for (std::size_t i = 0; i < filters.size(); ++i) verdict.filters.push_back(rows.text(0, static_cast<int>(i + 1)) == "t");
    return verdict;
  });
}

// The text of a row's store column, "" when the row does not carry it.
std::string store_of_row(const Table& table, const nlohmann::json& row) {
  // A null or non-string value also gives "", which visibility_groups() matches to no paired
  // session.
  if (!row.is_object()) return "";
  auto it = row.find(table.store_column);
  return it != row.end() && it->is_string() ? it->get<std::string>() : "";
}

// Leaves before any query when the table is unknown or nobody subscribes to it, so such changes
// cost no round trip.
void deliver(Connection& conn, const Catalogue& catalogue, RealtimeHub& hub, const Change& change) {
  const Table* table = catalogue.table(change.table);
  if (!table) return;
  const auto subscribers = hub.subscribers_of(change.table);
  if (subscribers.empty()) return;
  // Which store each signed-in subscriber's session is paired with now: one statement for all of them.
  std::vector<std::string> users;
  for (const auto& s : subscribers)
    if (auto user = session_user_of(s->caller)) users.push_back(*user);
  std::map<std::string, std::string> paired;
  // If this fails, `paired` stays empty and every session counts as unpaired: rows of a store then
  // reach service_role alone, while other tables are still checked per role.
  try {
    paired = paired_stores(conn, users);
  } catch (const std::exception& e) {
    std::cerr << "[hosted] realtime: pairings could not be read: " << e.what() << "\n";
  }
  // Unset means the table has no store rule; "" means it has one but this row names no store. The
  // two lead to different groups.
  std::optional<std::string> row_store;
  if (!table->store_column.empty())
    row_store = store_of_row(*table, change.type == "DELETE" ? change.old_record : change.record);

  for (const auto& group : visibility_groups(subscribers, paired, row_store)) {
    // Each distinct filter of the group is computed once.
    std::vector<FilterCondition> filters;
    // Keyed by the binding's address, which holds because `subscribers` keeps the subscriptions
    // alive until this function returns.
    std::map<const ChangeBinding*, std::size_t> filter_of;
    std::map<std::string, std::size_t> seen;
    for (const auto& s : group.members)
      for (const auto& b : s->bindings)
        if (b.table == change.table && event_matches(b.event, change.type) && b.filter) {
          const auto key = b.filter->column + "\n" + b.filter->op + "\n" + b.filter->value;
          // emplace leaves an existing entry alone, so a repeated filter gets the index of its
          // first occurrence: filters A, B, A map to 0, 1, 0 and only two are computed.
          auto [it, added] = seen.emplace(key, filters.size());
          if (added) filters.push_back(*b.filter);
          filter_of[&b] = it->second;
        }
    Verdict verdict;
    try {
      // The first member's claims stand for the whole group, which is right only while policies
      // depend on nothing but role and paired store.
      verdict = judge(conn, *table, change, group.members.front()->caller, filters);
    } catch (const std::exception& e) {
      // Only this group misses the change. It has already left the queue and is not tried again.
      std::cerr << "[hosted] realtime check failed for " << change.table << ": " << e.what() << "\n";
      continue;
    }
    if (!verdict.visible) continue;
    for (const auto& s : group.members) {
      std::vector<long long> ids;
      for (const auto& b : s->bindings) {
        if (b.table != change.table || !event_matches(b.event, change.type)) continue;
        // The table and event tests repeat those used when collecting, so at() finds every filter
        // asked for here.
        if (!b.filter || verdict.filters[filter_of.at(&b)]) ids.push_back(b.id);
      }
      if (ids.empty()) continue;
      // The subscription does not own its sink; one that has gone is skipped.
      if (auto sink = s->sink.lock())
        sink->send(PhoenixMessage{s->join_ref, std::nullopt, s->topic, "postgres_changes",
                                  change_payload(*table, change, ids)});
    }
  }
}

// Deleting with returning takes and reads a batch in one statement. Missing rows become the text
// null so that the JSON parser in drain() accepts them.
constexpr const char* kTakeChanges = R"SQL(
delete from local_realtime.changes
where id in (select id from local_realtime.changes order by id limit 200)
returning id, table_name, type, coalesce(record::text, 'null'), coalesce(old_record::text, 'null'),
  to_char(commit_timestamp at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
)SQL";

}  // namespace

// Groups come out in the order their first member appears; `index` maps role and store to a
// position in `groups`.
std::vector<VisibilityGroup> visibility_groups(const std::vector<std::shared_ptr<const Subscription>>& subscribers,
                                               const std::map<std::string, std::string>& paired,
                                               const std::optional<std::string>& row_store) {
  std::map<std::pair<std::string, std::string>, std::size_t> index;
  std::vector<VisibilityGroup> groups;
  for (const auto& s : subscribers) {
    std::string store;
    if (auto user = session_user_of(s->caller))
      if (auto it = paired.find(*user); it != paired.end()) store = it->second;
    // The test for an empty store is needed: a row without its store has "" here, which would
    // otherwise equal the "" of every unpaired session.
    if (row_store && s->caller.role != "service_role" && (store.empty() || store != *row_store)) continue;
    // The size before the push is the new group's position, so the push must follow at once.
    auto [it, added] = index.emplace(std::make_pair(s->caller.role, store), groups.size());
    if (added) groups.push_back(VisibilityGroup{s->caller.role, store, {}});
    groups[it->second].members.push_back(s);
  }
  return groups;
}

ChangeFeed::ChangeFeed(std::string conninfo, RealtimeHub& hub, CatalogueHolder& catalogue,
                       PairingsChanged pairings_changed)
    : conninfo_(std::move(conninfo)), hub_(hub), catalogue_(catalogue), pairings_changed_(std::move(pairings_changed)) {}

// The thread uses this object, and destroying a std::thread that is still joinable ends the
// process.
ChangeFeed::~ChangeFeed() { stop(); }

void ChangeFeed::start() { thread_ = std::thread([this] { run(); }); }

void ChangeFeed::stop() {
  // Set before joining, or run() would never return. An idle feed notices within one poll of 250
  // ms, but a reconnect pause can hold this up for as much as 5 seconds. Calling stop() twice does
  // no harm.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void ChangeFeed::drain(Connection& conn) {
  const auto catalogue = catalogue_.get();
  // Loops until the queue is empty, since one wake-up may stand for many changes: 450 rows go in
  // batches of 200, 200 and 50.
  for (;;) {
    auto rows = conn.exec(kTakeChanges);
    if (rows.size() == 0) return;
    std::vector<Change> changes;
    for (int i = 0; i < rows.size(); ++i) {
      changes.push_back({std::stoll(rows.text(i, 0)), rows.text(i, 1), rows.text(i, 2),
                         nlohmann::json::parse(rows.text(i, 3)), nlohmann::json::parse(rows.text(i, 4)),
                         rows.text(i, 5)});
    }
    // PostgreSQL promises no order for returned rows, whatever the order in the subquery.
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.id < b.id; });
    for (const auto& change : changes) deliver(conn, *catalogue, hub_, change);
  }
}

void ChangeFeed::run() {
  auto backoff = std::chrono::milliseconds(200);
  while (!stopping_) {
    try {
      Connection conn(conninfo_);
      // Listening comes before the call that treats every pairing as changed, so a pairing that
      // ends in between is notified rather than missed.
      conn.exec("listen local_realtime");
      conn.exec("listen pgrst");
      conn.exec(std::string("listen ") + kPairingChangesChannel);
      // Changes queued while nobody listened are stale: nobody was subscribed to them.
      conn.exec("delete from local_realtime.changes");
      // Pairings may have ended while nobody listened.
      pairings_changed_({});
      // Reset only once the setup has succeeded, so a database that accepts connections but fails
      // the setup is still retried ever more slowly.
      backoff = std::chrono::milliseconds(200);
      while (!stopping_) {
        pollfd fd{PQsocket(conn.raw()), POLLIN, 0};
        // A timeout falls through on purpose: notifications that came in during drain()'s own
        // queries already sit in libpq and would not make the socket readable.
        if (poll(&fd, 1, 250) < 0) continue;
        if (!PQconsumeInput(conn.raw())) throw DbError("08006", PQerrorMessage(conn.raw()), "", "");
        // Any number of change notifications in one round lead to a single drain.
        bool changed = false;
        std::vector<std::string> unpaired;
        while (PGnotify* note = PQnotifies(conn.raw())) {
          // Both strings are copied because they belong to `note`, which is freed next.
          const std::string channel = note->relname;
          const std::string extra = note->extra;
          PQfreemem(note);
          if (channel == "local_realtime") changed = true;
          if (channel == kPairingChangesChannel && !extra.empty()) unpaired.push_back(extra);
          if (channel == "pgrst" && (extra.empty() || extra == "reload schema")) {
            // Happens before the drain below, so changes queued after a schema change are
            // delivered with the new catalogue.
            catalogue_.set(Catalogue::load(conn));
            std::cerr << "[hosted] schema reloaded\n";
          }
        }
        if (!unpaired.empty()) pairings_changed_(unpaired);
        if (changed) drain(conn);
      }
    } catch (const std::exception& e) {
      if (stopping_) break;
      std::cerr << "[hosted] change feed: " << e.what() << "; reconnecting\n";
      std::this_thread::sleep_for(backoff);
      // Pauses run 200, 400, 800, 1600, 3200 and then 5000 ms.
      backoff = std::min(backoff * 2, std::chrono::milliseconds(5000));
    }
  }
}

}  // namespace hosted
