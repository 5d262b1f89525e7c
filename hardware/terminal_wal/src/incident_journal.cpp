/*
 * Stores payment events in an append-only journal until they are acknowledged. Each event has a
 * scope of its own, made from a prefix and its id, and the last line of a scope decides: a payload
 * means the event is waiting, a null means it is acknowledged. The terminal_incident functions run
 * the journal work through with_incident_journal, which supplies the lock and the path; the
 * functions that take a Journal do no locking themselves. Listing reads the file from its end, so
 * the first line met for a scope is the one that counts.
 */
#include "incident_journal.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "platform/files.h"
#include "scopes.h"
#include "wal_line.h"

namespace hardware::terminal_wal {
namespace {

using nlohmann::json;
using platform::error;

constexpr std::string_view kIncidentDirectory = "hq-payment-evidence-v1";
constexpr std::string_view kIncidentFileName = "events.jsonl";

// One mutex for the whole process, created on first use; all three incident commands go through
// it.
platform::PoisonableMutex& evidence_lock() {
  static platform::PoisonableMutex mutex;
  return mutex;
}

template <class T, class Body>
Result<T> with_incident_journal(commands::Application& app, Body body) {
  // The path is resolved by a callback, and body receives a Journal built for that path, so the
  // commands never handle the path themselves.
  return with_locked_journal<T>(
      evidence_lock(), "evidence lock poisoned", [&] { return resolve_hq_journal_path(app); },
      [&](const std::filesystem::path& path) { return body(journal_for(app, path)); });
}

// Equality that keeps the kind of number: 1 and 1.0 are different events.
bool same_json(const json& a, const json& b) {
  // The library's own comparison finds 1 and 1.0 equal, hence the extra test. Signed and unsigned
  // integers have different types but may hold the same number, so numbers are settled here,
  // before the types are compared.
  if (a.is_number() && b.is_number()) return a.is_number_float() == b.is_number_float() && a == b;
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_json);
  }
  if (a.is_object()) {
    // With equal sizes, finding each member of a in b is enough; b cannot hold a further one.
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
      const auto other = b.find(key);
      if (other == b.end() || !same_json(value, *other)) return false;
    }
    return true;
  }
  return a == b;
}

// The view written to out points into the object's own string, so it is valid only while that
// object lives unchanged.
bool is_text_member(const json& object, const char* key, std::string_view* out = nullptr) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  if (out) *out = it->get_ref<const std::string&>();
  return true;
}

}  // namespace

Result<std::filesystem::path> resolve_hq_journal_path(const commands::Application& app) {
  auto dir = app.resolve_app_data_dir();
  if (!dir) return platform::Error{dir.error()};
  const auto journal_dir = *dir / kIncidentDirectory;
  // Creates the directory for listing as well as for writing, so any incident command may be the
  // first to run.
  if (auto made = platform::create_directories(journal_dir); !made) return platform::Error{made.error()};
  return journal_dir / kIncidentFileName;
}

// Stores an event once. Repeating a put with the same content succeeds without a second line, so a
// caller may retry; the same id with other content is an error, and the stored event stays as it
// was.
Result<void> put_hq_event(const Journal& journal, const json& event) {
  std::string_view event_id;
  if (!event.is_object() || !is_text_member(event, "event_id", &event_id)) return error("missing event id");
  if (!is_identifier_form(event_id)) return error("invalid evidence identifiers");
  std::string_view store_id;
  if (!is_text_member(event, "store_id", &store_id) || !is_identifier_form(store_id)) {
    return error("invalid evidence identifiers");
  }
  std::string_view state;
  // Only events in the states "requested" and "approved" are dropped when the journal is too
  // large. An event in any other state, or without one, goes on to be stored.
  if (is_text_member(event, "state", &state) && (state == "requested" || state == "approved") &&
      journal_file_size(journal.path) > kIncidentSizeLimit) {
    // The web interface treats this as stored; say so where an operator can
    // see that evidence was dropped.
    std::cerr << "[terminal_incident] journal is larger than 16 MiB; dropped " << state << " event " << event_id
              << "\n";
    return {};
  }
  const std::string scope = std::string(kIncidentScopePrefix) + std::string(event_id);
  auto stored = read_journal_records(journal.path, scope);
  if (!stored) return platform::Error{stored.error()};
  if (!*stored) return append_wal_record_on_new_line(journal, scope, event);
  if (same_json(**stored, event)) return {};
  return error("evidence event id already exists");
}

// Events without a text time come before those with one, and two without count as equal, which
// keeps the order consistent for sorting. Times are compared as text, so they follow the clock
// only if they share one format.
bool compare_by_occurred_at(const json& first, const json& second) {
  std::string_view a, b;
  const bool a_text = is_text_member(first, "occurred_at", &a);
  const bool b_text = is_text_member(second, "occurred_at", &b);
  if (!a_text || !b_text) return !a_text && b_text;
  return a < b;
}

Result<std::vector<json>> list_hq_events(const Journal& journal, const std::string& store_id) {
  auto contents = platform::read_file_if_exists(journal.path);
  if (!contents) return platform::Error{contents.error()};
  std::vector<json> events;
  if (!*contents) return events;

  // Only the last line of each event counts, whatever it holds. A line that
  // cannot be read is left out, but never without a word: it goes to the
  // quarantine file and is reported, once. A damaged line whose payload still
  // opens under the event it names is that event's last line, readable; so is
  // a piece without its line feed (the next write ends it with one): anything
  // else there is a write that never ended.
  std::set<std::string, std::less<>> seen;
  QuarantineFile quarantined(journal);
  auto set_aside = [&](std::string_view piece, std::string_view scope, std::string_view detail) {
    if (auto kept = quarantined.keep_damaged_piece(piece, scope, detail); !kept) {
      std::cerr << "[terminal_incident] quarantine failed: " << kept.error() << "\n";
    }
  };
  auto take = [&](const std::string& scope, std::optional<json>& payload) {
    // The scope is marked as seen even when the payload is empty or belongs to another store, so
    // that an older line of the same event cannot bring it back.
    if (!is_incident_scope(scope) || !seen.insert(scope).second) return;
    std::string_view event_store;
    if (payload && is_text_member(*payload, "store_id", &event_store) && event_store == store_id) {
      events.push_back(std::move(*payload));
    }
  };
  // The piece after the last line feed is the newest in the file, so it is taken before the
  // complete lines are walked backwards.
  const std::string_view complete = complete_lines(**contents);
  if (auto salvaged = salvage_damaged_piece(std::string_view(**contents).substr(complete.size()))) {
    take(salvaged->scope, salvaged->payload);
  }
  visit_lines_backwards(complete, [&](std::string_view piece) {
    // Returning false goes on to the next older line; this visitor reads the whole file.
    if (is_blank_piece(piece)) return false;
    const auto line = parse_line(piece);
    if (!line || !is_known_scope((*line)["scope"].get_ref<const std::string&>())) {
      if (auto salvaged = salvage_damaged_piece(piece); salvaged && is_incident_scope(salvaged->scope)) {
        take(salvaged->scope, salvaged->payload);
        return false;
      }
      // The events that a damaged line names have it as their last line.
      const auto scopes = scopes_of_damaged_piece(piece);
      // Marking these events as seen keeps their older lines out of the list: an older state must
      // not pass for the current one when the newest line cannot be read.
      for (const auto& scope : scopes) seen.insert(scope);
      set_aside(piece, scopes.empty() ? "" : scopes.front(), "terminal WAL line is damaged");
      return false;
    }
    const auto& scope = (*line)["scope"].get_ref<const std::string&>();
    // Older lines of an event already settled are passed over before their payload is decoded, so
    // damage in a replaced payload is not reported.
    if (!is_incident_scope(scope) || seen.contains(scope)) return false;
    auto payload = decode_wal_payload(*line, scope);
    if (!payload) {
      // A line that parses but whose payload does not decode still counts as the event's last
      // line, so the event is left out instead of falling back to an older payload.
      seen.insert(scope);
      set_aside(piece, scope, payload.error());
      return false;
    }
    take(scope, *payload);
    return false;
  });
  // Events were collected newest line first, and the stable sort keeps that order between equal
  // times.
  std::stable_sort(events.begin(), events.end(), compare_by_occurred_at);
  // The cut follows the sort, so the earliest events stay and later ones are left out; they move
  // up once earlier ones are acknowledged.
  if (events.size() > kMaxListedEvents) events.resize(kMaxListedEvents);
  return events;
}

Result<void> acknowledge_hq_events(const Journal& journal, const std::vector<std::string>& ids) {
  // All ids are checked before the first write, so one malformed id leaves the journal untouched.
  // An empty list passes and writes nothing.
  if (ids.size() > kMaxAcknowledgedIds || !std::all_of(ids.begin(), ids.end(), [](const std::string& id) {
        return is_identifier_form(id);
      })) {
    return error("invalid evidence acknowledgement");
  }
  for (const auto& id : ids) {
    // The null payload marks the event as acknowledged. If a write fails, the ids before it stay
    // acknowledged and the error is returned.
    if (auto written = append_wal_record_on_new_line(journal, std::string(kIncidentScopePrefix) + id, nullptr);
        !written) {
      return written;
    }
  }
  if (journal_file_size(journal.path) > kAcknowledgeCompactionSize) {
    // The acknowledgements are already written here, so a failed compaction is only logged and the
    // call still succeeds.
    if (auto compacted = compact_journal(journal); !compacted) {
      std::cerr << "[terminal_incident] compaction failed: " << compacted.error() << "\n";
    }
  }
  return {};
}

Result<void> terminal_incident_put(commands::Application& app, const json& event) {
  return with_incident_journal<void>(app, [&](const Journal& journal) { return put_hq_event(journal, event); });
}

Result<json> terminal_incident_list(commands::Application& app, const std::string& store_id) {
  // A malformed store id is refused before the lock is taken or the directory created.
  if (!is_identifier_form(store_id)) return error("invalid store id");
  return with_incident_journal<json>(app, [&](const Journal& journal) -> Result<json> {
    auto events = list_hq_events(journal, store_id);
    if (!events) return platform::Error{events.error()};
    return json(std::move(*events));
  });
}

Result<void> terminal_incident_acknowledge(commands::Application& app, const std::vector<std::string>& ids) {
  return with_incident_journal<void>(app,
                                     [&](const Journal& journal) { return acknowledge_hq_events(journal, ids); });
}

}  // namespace hardware::terminal_wal
