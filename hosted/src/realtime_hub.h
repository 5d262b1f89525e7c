#pragma once
// The channels of the realtime socket: joins with their postgres_changes
// bindings, leaves, broadcasts between the clients of a topic, token renewal
// and expiry. Sessions call in from the network thread; the change feed reads
// the subscriptions of a table from its own thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "caller.h"
#include "catalogue_holder.h"
#include "database.h"
#include "pairing_checks.h"
#include "realtime_protocol.h"
#include "rest_query.h"
#include "settings.h"
#include "store_pairing.h"

namespace hosted {

// Where the hub sends a connection's messages; safe to call from any thread.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void send(const PhoenixMessage& message) = 0;
};

struct ChangeBinding {
  long long id = 0;
  std::string event;  // INSERT, UPDATE, DELETE or *
  std::string table;
  std::optional<FilterCondition> filter;
};

struct Subscription {
  std::weak_ptr<MessageSink> sink;
  const void* connection = nullptr;  // identity of the socket
  std::string topic;
  std::optional<std::string> join_ref;
  Caller caller;
  std::optional<std::string> user;  // session_user_of(caller)
  std::optional<std::int64_t> expires_at;  // of the token, when the caller has one
  bool broadcast_self = false;
  bool broadcast_ack = false;
  // A private channel: joined and spoken on as the row policies of
  // realtime.messages allow; it shares no broadcasts with a public channel
  // of the same topic.
  bool is_private = false;
  bool may_send = true;
  std::vector<ChangeBinding> bindings;
};

// Parses a postgres_changes filter, "store_id=eq.<uuid>": one column, one of
// eq, neq, lt, lte, gt, gte, in, one value; nullopt for any other form.
std::optional<FilterCondition> parse_row_filter(const std::string& text);

class RealtimeHub {
 public:
  // `pool` is realtime's own (its database work runs in a lane of its own,
  // apart from the requests'); `pairings` keeps the sessions' pairing checks,
  // shared with the admission of requests.
  RealtimeHub(const ServiceSettings& settings, const CatalogueHolder& catalogue, Pool& pool, PairingChecks& pairings);

  // A message from a client; replies go to `sink`. `apikey_caller` is who the
  // socket's API key makes the client when a join carries no token. A join
  // and a token renewal may read the database (`reads_database`): call them
  // in realtime's lane, off the network thread.
  void handle(const std::shared_ptr<MessageSink>& sink, const Caller& apikey_caller, const PhoenixMessage& message);
  static bool reads_database(const PhoenixMessage& message) {
    return message.event == "phx_join" || message.event == "access_token";
  }
  // The socket has closed: its channels end.
  void disconnect(const void* connection);

  // The pairings of these users (all users when empty) may have ended or
  // moved: their channels of a store's topic are checked again, and those
  // they may no longer hear are closed. Reads the database: call it in
  // realtime's lane.
  void recheck(const std::vector<std::string>& users);

  // Snapshot of the live subscriptions with a binding on `table`.
  std::vector<std::shared_ptr<const Subscription>> subscribers_of(const std::string& table) const;

 private:
  void join(const std::shared_ptr<MessageSink>& sink, const Caller& apikey_caller, const PhoenixMessage& message);
  void leave(const std::shared_ptr<MessageSink>& sink, const PhoenixMessage& message);
  void broadcast(const std::shared_ptr<MessageSink>& sink, const PhoenixMessage& message);
  void renew_token(const std::shared_ptr<MessageSink>& sink, const PhoenixMessage& message);
  void close_expired(const void* connection);
  std::shared_ptr<const Subscription> find(const void* connection, const std::string& topic) const;

  // The store the caller's session is paired with now; nullopt for none.
  // Throws when the database cannot answer.
  std::optional<std::string> paired_store(const Caller& caller);
  // Whether the caller may join a channel of `topic_store`'s topic (when it
  // is a store's) with bindings on a store's tables (`store_rows`): a
  // session paired with a store, with that store for its topic.
  bool may_hear(const Caller& caller, const std::optional<std::string>& topic_store, bool store_rows);
  // What the row policies let the caller do on a private channel of `topic`.
  // Throws when the database cannot answer.
  TopicAccess private_access(const Caller& caller, const std::string& topic);
  // Whether `connection` would be one socket too many of the session of
  // `user`: sockets with channels of one session's tokens are limited.
  // Call with `mutex_` held.
  bool over_socket_share(const void* connection, const std::optional<std::string>& user) const;

  const ServiceSettings& settings_;
  const CatalogueHolder& catalogue_;
  Pool& pool_;
  PairingChecks& pairings_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const Subscription>> subscriptions_;
  long long next_binding_id_ = 1;
};

// A reply {status, response} to `to`.
PhoenixMessage reply_to(const PhoenixMessage& to, const std::string& status, nlohmann::json response);

}  // namespace hosted
