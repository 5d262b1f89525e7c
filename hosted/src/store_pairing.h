#pragma once
// The schema's rule for a store's private rows: a signed-in session reads
// them only while it is paired with that store (the interface pairs its
// session with the device order token). Realtime follows the same rule, so
// it needs to know which store each subscriber's session is paired with.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "caller.h"

namespace hosted {

class Connection;

// The user id whose pairing counts for the caller: the "sub" of a signed-in
// ("authenticated") caller, when it is a UUID. Other roles pair with nothing.
std::optional<std::string> session_user_of(const Caller& caller);

// The store a realtime topic belongs to: "store:<id>" or "store:<id>:<name>"
// (after the client library's "realtime:" prefix), the id in lower case as
// written; nullopt for a topic of no store.
std::optional<std::string> store_of_topic(const std::string& topic);

// What the row policies of realtime.messages let the caller do on a private
// channel of `topic` (the client library's "realtime:" prefix removed), as
// the hosted service's realtime asks them: read a message of the topic (join
// and hear) and insert one (send), checked as the caller's role with its
// claims and `realtime.topic()` set, in a transaction that is rolled back.
struct TopicAccess {
  bool read = false;
  bool write = false;
};
TopicAccess topic_access(Connection& conn, const Caller& caller, const std::string& topic);

// The topic as the row policies see it: without the client library's "realtime:" prefix.
std::string policy_topic(const std::string& topic);

// The store each of the users' sessions is paired with now, read in one
// statement (as service_role). Users paired with no store are absent.
std::map<std::string, std::string> paired_stores(Connection& conn, const std::vector<std::string>& user_ids);

// The same with the device each session is paired through and the time
// (unix seconds) until which the pairing holds unless something ends it
// earlier (the device's token expiry).
struct SessionPairing {
  std::string store;
  std::string device;
  std::int64_t valid_until = 0;
};
std::map<std::string, SessionPairing> session_pairings(Connection& conn, const std::vector<std::string>& user_ids);

}  // namespace hosted
