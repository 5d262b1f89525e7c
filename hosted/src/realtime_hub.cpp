/*
 * Keeps the list of joined channels and routes each client message to the step that joins, leaves,
 * relays, renews or expires them. A listed subscription is const and shared: a renewal swaps in a
 * changed copy, so a thread holding a pointer from an earlier snapshot keeps reading consistent
 * data. mutex_ guards the list and the binding ids, and it is released around database reads. Work
 * that needs both therefore runs in stages: look at the list, ask the database, then lock again
 * and look afresh before changing anything.
 */
#include "realtime_hub.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "store_pairing.h"

namespace hosted {

namespace {

const std::set<std::string> kFilterOperators = {"eq", "neq", "lt", "lte", "gt", "gte", "in"};
const std::set<std::string> kEvents = {"INSERT", "UPDATE", "DELETE", "*"};

// Leaves ref empty because the server starts these messages; join_ref tells the client which of
// its joins is meant.
PhoenixMessage to_channel(const Subscription& s, const std::string& event, nlohmann::json payload) {
  return PhoenixMessage{s.join_ref, std::nullopt, s.topic, event, std::move(payload)};
}

// Tells the channel's client why it ends, and ends it.
void send_closing(const Subscription& s, const std::string& why) {
  // An expired sink means the socket has gone and nobody is left to tell. Only messages go out
  // here: the callers erase the subscription from the list themselves.
  auto sink = s.sink.lock();
  if (!sink) return;
  sink->send(to_channel(s, "system",
                        {{"status", "error"}, {"extension", "system"}, {"channel", s.topic}, {"message", why}}));
  sink->send(to_channel(s, "phx_close", nlohmann::json::object()));
}

// A fractional claim is cut to whole seconds, so 1000.9 becomes 1000. A claim that is absent or
// not a number gives nullopt, and close_expired then leaves the channel alone.
std::optional<std::int64_t> expiry_of(const Caller& caller) {
  auto it = caller.claims.find("exp");
  if (it == caller.claims.end() || !it->is_number()) return std::nullopt;
  return static_cast<std::int64_t>(it->get<double>());
}

}  // namespace

// Splits at the first '=' and then at the first '.' after it, so the value may hold more of both:
// "price=gte.10.5" gives column price, operator gte and value 10.5. Whether the column exists is
// for the caller to check, as join does.
std::optional<FilterCondition> parse_row_filter(const std::string& text) {
  auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return std::nullopt;
  FilterCondition f;
  f.column = text.substr(0, eq);
  std::string rest = text.substr(eq + 1);
  auto dot = rest.find('.');
  if (dot == std::string::npos) return std::nullopt;
  f.op = rest.substr(0, dot);
  f.value = rest.substr(dot + 1);
  if (!kFilterOperators.count(f.op)) return std::nullopt;
  // The size test comes first because front and back need a non-empty string. The brackets stay in
  // the value: "in.(1,2)" keeps "(1,2)", and "in.()" is accepted.
  if (f.op == "in" && (f.value.size() < 2 || f.value.front() != '(' || f.value.back() != ')')) return std::nullopt;
  return f;
}

// Copies join_ref and ref from the request, which is how the client pairs the answer with its
// push.
PhoenixMessage reply_to(const PhoenixMessage& to, const std::string& status, nlohmann::json response) {
  return PhoenixMessage{to.join_ref, to.ref, to.topic, "phx_reply",
                        {{"status", status}, {"response", std::move(response)}}};
}

// The four arguments are held by reference and must outlive the hub.
RealtimeHub::RealtimeHub(const ServiceSettings& settings, const CatalogueHolder& catalogue, Pool& pool,
                         PairingChecks& pairings)
    : settings_(settings), catalogue_(catalogue), pool_(pool), pairings_(pairings) {}

// A caller without a session user has no pairing, and that is settled before any lookup.
std::optional<std::string> RealtimeHub::paired_store(const Caller& caller) {
  if (!session_user_of(caller)) return std::nullopt;
  std::optional<Pairing> pairing;
  // A kept check answers without taking a connection from the pool; the database is asked only
  // when there is none.
  if (auto known = pairings_.kept(caller, unix_now())) {
    pairing = *known;
  } else {
    auto lease = pool_.acquire();
    pairing = pairings_.check(*lease, caller);
  }
  if (!pairing) return std::nullopt;
  return pairing->store;
}

// Counts the distinct other sockets of the user, leaving out the one that asks, so more channels
// on the same socket cost nothing here. With a limit of 3, two other sockets let this one in as
// the third, while three others refuse it.
bool RealtimeHub::over_socket_share(const void* connection, const std::optional<std::string>& user) const {
  if (!user) return false;  // the key alone: bounded by the connections of its address
  std::vector<const void*> sockets;
  for (const auto& s : subscriptions_)
    if (s->connection != connection && s->user == user &&
        std::find(sockets.begin(), sockets.end(), s->connection) == sockets.end())
      sockets.push_back(s->connection);
  return static_cast<int>(sockets.size()) >= settings_.limits.sockets_per_session;
}

// Channels that touch no store, and the service role, pass without a database read. A failed read
// counts as a refusal, so callers need not catch anything for it.
bool RealtimeHub::may_hear(const Caller& caller, const std::optional<std::string>& topic_store, bool store_rows) {
  if ((!store_rows && !topic_store) || caller.role == "service_role") return true;
  try {
    const auto paired = paired_store(caller);
    // Bindings on store tables alone need just some pairing; a store's topic needs the pairing
    // with that very store.
    return paired && (!topic_store || paired == topic_store);
  } catch (const std::exception& e) {
    std::cerr << "[hosted] realtime: the session's pairing could not be read: " << e.what() << "\n";
    return false;
  }
}

// The service role skips the policies and the pool. Database errors pass through, so each caller
// decides what a failed read means.
TopicAccess RealtimeHub::private_access(const Caller& caller, const std::string& topic) {
  if (caller.role == "service_role") return TopicAccess{true, true};
  auto lease = pool_.acquire();
  return topic_access(*lease, caller, topic);
}

void RealtimeHub::handle(const std::shared_ptr<MessageSink>& sink, const Caller& apikey_caller,
                         const PhoenixMessage& message) {
  // Both topic and event must match: a heartbeat sent on another topic ends in the unknown event
  // reply below.
  if (message.topic == "phoenix" && message.event == "heartbeat") {
    // A channel's pairing check holds for its token's lifetime: a heartbeat
    // only ends the channels whose token has expired.
    sink->send(reply_to(message, "ok", nlohmann::json::object()));
    close_expired(sink.get());
  } else if (message.event == "phx_join") {
    join(sink, apikey_caller, message);
  } else if (message.event == "phx_leave") {
    leave(sink, message);
  } else if (message.event == "broadcast") {
    broadcast(sink, message);
  } else if (message.event == "access_token") {
    renew_token(sink, message);
  } else if (message.event == "presence") {
    // Presence is not offered; the push is acknowledged so that callers do not wait.
    sink->send(reply_to(message, "ok", nlohmann::json::object()));
  } else {
    sink->send(reply_to(message, "error", {{"reason", "unknown event \"" + message.event + "\""}}));
  }
}

// Builds the subscription off the list and adds it as the last step before the reply, so a refusal
// on the way leaves the list, and an earlier channel of the same topic, as they were. Cheap checks
// run before those that may read the database.
void RealtimeHub::join(const std::shared_ptr<MessageSink>& sink, const Caller& apikey_caller,
                       const PhoenixMessage& message) {
  auto fail = [&](const std::string& reason) { sink->send(reply_to(message, "error", {{"reason", reason}})); };
  const auto& payload = message.payload;
  const auto config = payload.is_object() ? payload.value("config", nlohmann::json::object()) : nlohmann::json::object();

  auto subscription = std::make_shared<Subscription>();
  subscription->sink = sink;
  // The address only serves to tell sockets apart; messages go through the weak pointer.
  subscription->connection = sink.get();
  subscription->topic = message.topic;
  // A client that sends no join_ref gets the ref of its join instead, so later pushes can still
  // name the channel.
  subscription->join_ref = message.join_ref ? message.join_ref : message.ref;

  // A token sent with the join replaces the API key's caller. One that fails to verify refuses the
  // join rather than falling back to the key.
  if (payload.is_object() && payload.contains("access_token") && payload["access_token"].is_string()) {
    auto caller = caller_from_token(settings_, payload["access_token"].get<std::string>(), unix_now());
    if (auto* error = std::get_if<ApiError>(&caller)) return fail("Invalid token: " + error->message);
    subscription->caller = std::get<Caller>(std::move(caller));
  } else {
    subscription->caller = apikey_caller;
  }
  subscription->user = session_user_of(subscription->caller);
  subscription->expires_at = expiry_of(subscription->caller);

  // Only a JSON true makes the channel private; a missing flag or another type leaves it public.
  subscription->is_private = config.contains("private") && config["private"].is_boolean() && config["private"].get<bool>();
  const auto broadcast = config.value("broadcast", nlohmann::json::object());
  subscription->broadcast_self = broadcast.is_object() && broadcast.value("self", false);
  subscription->broadcast_ack = broadcast.is_object() && broadcast.value("ack", false);

  // The shares of a socket and of a session, counted before any work and
  // again when the channel is added.
  auto over_share = [&]() -> std::optional<std::string> {
    // The topic being joined is left out because a rejoin replaces its channel. With a limit of 2
    // and channels a and b open, rejoining a counts 1 and passes, while joining c counts 2 and is
    // refused.
    const auto channels = std::count_if(subscriptions_.begin(), subscriptions_.end(), [&](const auto& s) {
      return s->connection == subscription->connection && s->topic != subscription->topic;
    });
    if (channels >= settings_.limits.channels_per_socket)
      return "Too many channels on this socket: at most " + std::to_string(settings_.limits.channels_per_socket);
    if (over_socket_share(subscription->connection, subscription->user))
      return "Too many sockets of this session: at most " + std::to_string(settings_.limits.sockets_per_session);
    return std::nullopt;
  };
  {
    // This early count spares the work below for a join already over its share. The lock is
    // dropped afterwards so that database reads do not hold up other sockets, which is why the
    // count cannot be relied on later.
    std::lock_guard lock(mutex_);
    if (auto refusal = over_share()) return fail(*refusal);
  }

  nlohmann::json answered = nlohmann::json::array();
  bool store_rows = false;
  // One catalogue is taken for the whole join, so its bindings are all judged against the same
  // tables.
  const auto catalogue = catalogue_.get();
  const auto changes = config.value("postgres_changes", nlohmann::json::array());
  if (!changes.is_array()) return fail("postgres_changes must be a list");
  for (const auto& wanted : changes) {
    // One bad entry refuses the whole join; no channel is opened with only some of its bindings.
    if (!wanted.is_object()) return fail("Unable to subscribe to changes with given parameters");
    const std::string event = wanted.value("event", "");
    const std::string schema = wanted.value("schema", "");
    const std::string table = wanted.contains("table") && wanted["table"].is_string() ? wanted["table"].get<std::string>() : "";
    const std::string filter =
        wanted.contains("filter") && wanted["filter"].is_string() ? wanted["filter"].get<std::string>() : "";
    const std::string where = "schema: " + schema + ", table: " + table + ", filters: [" + filter + "]";
    if (!kEvents.count(event) || schema != "public")
      return fail("Unable to subscribe to changes with given parameters. Please check Realtime is enabled for the given connect parameters: [event: " + event + ", " + where + "]");
    const Table* t = catalogue->table(table);
    if (!t) return fail("Unable to subscribe to changes with given parameters. Unknown table: [" + where + "]");
    // Once set it stays set: a single table with a store column is enough to demand a pairing for
    // the channel.
    store_rows = store_rows || !t->store_column.empty();
    ChangeBinding binding;
    binding.event = event;
    binding.table = table;
    if (!filter.empty()) {
      // The filter must parse and name a column of this table. Without filter text the binding's
      // filter stays empty.
      binding.filter = parse_row_filter(filter);
      if (!binding.filter || !t->column(binding.filter->column))
        return fail("Unable to subscribe to changes with given parameters. Invalid filter: [" + where + "]");
    }
    nlohmann::json echo = wanted;
    {
      // Held just for the counter, which the sockets share. A join refused further down has still
      // used up its ids, so gaps are normal.
      std::lock_guard lock(mutex_);
      binding.id = next_binding_id_++;
    }
    // The client gets its own entry back with the id added, in the order it asked.
    echo["id"] = binding.id;
    answered.push_back(echo);
    subscription->bindings.push_back(std::move(binding));
  }
  // A store's rows go only to sessions paired with the store; a session
  // paired with none may not even wait for them. A store's topic carries the
  // broadcasts of its devices: only a session paired with that store hears
  // them or speaks on it.
  // (A private channel's topic is judged by the row policies below.)
  const auto topic_store = subscription->is_private ? std::nullopt : store_of_topic(subscription->topic);
  // For a private channel topic_store is empty, yet bindings on a store's tables still need a
  // pairing.
  if (!may_hear(subscription->caller, topic_store, store_rows))
    return fail(topic_store
                    ? "Unauthorized: the topic of a store needs a session paired with that store"
                    : "Unable to subscribe to changes with given parameters: the changes of a store's tables need a "
                      "session paired with the store");

  // A private channel is joined as the row policies of realtime.messages allow.
  if (subscription->is_private) {
    const auto topic = policy_topic(subscription->topic);
    try {
      const auto access = private_access(subscription->caller, topic);
      if (!access.read) return fail("Unauthorized: You do not have permissions to read from this Channel topic: " + topic);
      // Without read access the join is refused; without write access it goes ahead, but broadcast
      // turns the sender away. Public channels keep the default of true.
      subscription->may_send = access.write;
    } catch (const std::exception& e) {
      std::cerr << "[hosted] realtime: the channel's row policies could not be read: " << e.what() << "\n";
      return fail("Unauthorized: the channel's permissions could not be checked");
    }
  }

  {
    std::lock_guard lock(mutex_);
    // Other joins may have been added since the first count. Counting and adding under one lock
    // keeps two joins from both taking the last place.
    if (auto refusal = over_share()) return fail(*refusal);
    // A rejoin of the same topic replaces the earlier channel.
    std::erase_if(subscriptions_, [&](const auto& s) {
      return s->connection == subscription->connection && s->topic == subscription->topic;
    });
    // From here on other threads can see the subscription, so it must not be changed in place.
    subscriptions_.push_back(subscription);
  }
  nlohmann::json response = nlohmann::json::object();
  if (!answered.empty()) response["postgres_changes"] = answered;
  sink->send(reply_to(message, "ok", response));
}

// Answers ok even when the topic was not joined; phx_close follows only if a channel was really
// removed. Both are sent after the lock is released.
void RealtimeHub::leave(const std::shared_ptr<MessageSink>& sink, const PhoenixMessage& message) {
  std::shared_ptr<const Subscription> left;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(), [&](const auto& s) {
      return s->connection == sink.get() && s->topic == message.topic;
    });
    if (it != subscriptions_.end()) {
      left = *it;
      subscriptions_.erase(it);
    }
  }
  sink->send(reply_to(message, "ok", nlohmann::json::object()));
  if (left) sink->send(to_channel(*left, "phx_close", nlohmann::json::object()));
}

void RealtimeHub::broadcast(const std::shared_ptr<MessageSink>& sink, const PhoenixMessage& message) {
  // A sender must have joined the topic, and its own subscription supplies the privacy, permission
  // and echo settings used below.
  auto sender = find(sink.get(), message.topic);
  if (!sender) {
    sink->send(reply_to(message, "error", {{"reason", "not joined to " + message.topic}}));
    return;
  }
  const auto& payload = message.payload;
  if (!payload.is_object() || !payload.contains("event") || !payload["event"].is_string()) {
    sink->send(reply_to(message, "error", {{"reason", "a broadcast needs an event"}}));
    return;
  }
  // On a private channel only a caller the row policies let insert may send.
  if (!sender->may_send) {
    // The refusal is told only to a client that asked for acknowledgements and gave a ref;
    // otherwise the message is dropped silently.
    if (sender->broadcast_ack && message.ref)
      sink->send(reply_to(message, "error", {{"reason", "Unauthorized: You do not have permissions to write to this Channel topic"}}));
    return;
  }
  // Rebuilt from event and payload alone, so other keys, such as the meta of a binary push, do not
  // reach the receivers.
  nlohmann::json relayed = {{"type", "broadcast"}, {"event", payload["event"]},
                            {"payload", payload.value("payload", nlohmann::json::object())}};
  std::vector<std::shared_ptr<const Subscription>> receivers;
  {
    // Receivers are gathered under the lock and sent to after it, so a send does not keep other
    // threads from the list.
    std::lock_guard lock(mutex_);
    for (const auto& s : subscriptions_)
      if (s->topic == message.topic && s->is_private == sender->is_private &&
          (s->connection != sink.get() || sender->broadcast_self))
        receivers.push_back(s);
  }
  for (const auto& r : receivers)
    if (auto target = r->sink.lock())
      target->send(PhoenixMessage{std::nullopt, std::nullopt, r->topic, "broadcast", relayed});
  // Means the message was passed to the sinks, not that clients have received it.
  if (sender->broadcast_ack && message.ref) sink->send(reply_to(message, "ok", nlohmann::json::object()));
}

// The variant carries the verdict: it starts as an error, becomes a Caller when the token
// verifies, and turns back into an error when a later check fails. Only at the end, under the
// lock, is the channel closed or renewed. A topic that is not joined is ignored without a reply.
void RealtimeHub::renew_token(const std::shared_ptr<MessageSink>& sink, const PhoenixMessage& message) {
  auto current = find(sink.get(), message.topic);
  if (!current) return;
  const auto token = message.payload.is_object() ? message.payload.value("access_token", nlohmann::json()) : nlohmann::json();
  std::variant<Caller, ApiError> caller = ApiError(401, "", "the access token is missing");
  if (token.is_string()) caller = caller_from_token(settings_, token.get<std::string>(), unix_now());
  // A store's topic stays with sessions paired with that store, whoever the renewed token names.
  if (auto* renewed = std::get_if<Caller>(&caller); renewed && !may_hear(*renewed, store_of_topic(current->topic), false))
    caller = ApiError(403, "", "the topic of a store needs a session paired with that store");
  // Stays empty for a public channel, which keeps its may_send as it was.
  std::optional<TopicAccess> access;
  if (auto* renewed = std::get_if<Caller>(&caller); renewed && current->is_private) {
    try {
      access = private_access(*renewed, policy_topic(current->topic));
    } catch (const std::exception& e) {
      std::cerr << "[hosted] realtime: the channel's row policies could not be read: " << e.what() << "\n";
      // A failed read counts as no access and so closes the channel through the test below.
      access = TopicAccess{};
    }
    if (!access->read) caller = ApiError(403, "", "You do not have permissions to read from this Channel topic");
  }
  std::lock_guard lock(mutex_);
  // Looks for the same object, not the same topic: if the channel was left, rejoined or renewed
  // during the checks, this result is out of date and is dropped.
  auto it = std::find(subscriptions_.begin(), subscriptions_.end(), current);
  if (it == subscriptions_.end()) return;
  // The socket share is counted again only when the token names another user; otherwise this
  // socket already belongs to that user's share.
  const auto renewed_user = std::holds_alternative<Caller>(caller) ? session_user_of(std::get<Caller>(caller)) : std::nullopt;
  if (renewed_user != current->user && over_socket_share(current->connection, renewed_user))
    caller = ApiError(429, "", "Too many sockets of this session: at most " +
                                   std::to_string(settings_.limits.sockets_per_session));
  if (auto* error = std::get_if<ApiError>(&caller)) {
    subscriptions_.erase(it);
    // Sent with mutex_ held, so a sink's send must not call back into the hub.
    send_closing(*current, "Invalid token: " + error->message);
    return;
  }
  // The copy keeps topic, join_ref and binding ids, so the client need not join again.
  auto renewed = std::make_shared<Subscription>(*current);
  renewed->caller = std::get<Caller>(std::move(caller));
  renewed->user = renewed_user;
  renewed->expires_at = expiry_of(renewed->caller);
  if (access) renewed->may_send = access->write;
  *it = renewed;
}

// A token ends at its very second: with an expiry of 1000 the channel goes when now is 1000. Only
// the given socket's channels are looked at, and their clients are told after the lock is
// released.
void RealtimeHub::close_expired(const void* connection) {
  const auto now = unix_now();
  std::vector<std::shared_ptr<const Subscription>> expired;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(subscriptions_, [&](const auto& s) {
      bool gone = s->connection == connection && s->expires_at && *s->expires_at <= now;
      if (gone) expired.push_back(s);
      return gone;
    });
  }
  for (const auto& s : expired) send_closing(*s, "Token has expired");
}

// Collects the channels under the lock, asks the database without it, then locks again to erase
// and sends the reasons last.
void RealtimeHub::recheck(const std::vector<std::string>& users) {
  std::vector<std::shared_ptr<const Subscription>> topics;
  {
    std::lock_guard lock(mutex_);
    for (const auto& s : subscriptions_) {
      // Channels without a session user are passed over, even when an empty list asks for all
      // users.
      if (!s->user || (!users.empty() && std::find(users.begin(), users.end(), *s->user) == users.end())) continue;
      if (s->is_private || store_of_topic(s->topic)) topics.push_back(s);
    }
  }
  std::vector<std::pair<std::shared_ptr<const Subscription>, std::string>> ended;
  for (const auto& s : topics) {
    try {
      // Private channels are judged by the policies alone and others by the pairing, the same
      // split that join makes for topics.
      if (s->is_private) {
        if (!private_access(s->caller, policy_topic(s->topic)).read)
          ended.emplace_back(s, "Unauthorized: You do not have permissions to read from this Channel topic");
      } else if (paired_store(s->caller) != store_of_topic(s->topic)) {
        ended.emplace_back(s, "Unauthorized: the topic of a store needs a session paired with that store");
      }
    } catch (const std::exception& e) {
      // The database cannot answer: the channel ends rather than be heard unchecked.
      std::cerr << "[hosted] realtime: a channel could not be checked again: " << e.what() << "\n";
      ended.emplace_back(s, "Unauthorized: the channel's permissions could not be checked");
    }
  }
  if (ended.empty()) return;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(subscriptions_, [&](const auto& s) {
      return std::any_of(ended.begin(), ended.end(), [&](const auto& e) { return e.first == s; });
    });
  }
  for (const auto& [s, why] : ended) send_closing(*s, why);
}

// Sends nothing, as the socket has already closed.
void RealtimeHub::disconnect(const void* connection) {
  std::lock_guard lock(mutex_);
  std::erase_if(subscriptions_, [&](const auto& s) { return s->connection == connection; });
}

// At most one entry matches, because join erases the earlier channel of a topic. The pointer stays
// valid after the lock, but the channel may have left the list by then.
std::shared_ptr<const Subscription> RealtimeHub::find(const void* connection, const std::string& topic) const {
  std::lock_guard lock(mutex_);
  for (const auto& s : subscriptions_)
    if (s->connection == connection && s->topic == topic) return s;
  return nullptr;
}

// A subscription with several bindings on the table appears once. Events and filters are not
// applied here, so the reader must still match each binding against its change.
std::vector<std::shared_ptr<const Subscription>> RealtimeHub::subscribers_of(const std::string& table) const {
  std::vector<std::shared_ptr<const Subscription>> out;
  std::lock_guard lock(mutex_);
  for (const auto& s : subscriptions_)
    if (std::any_of(s->bindings.begin(), s->bindings.end(), [&](const auto& b) { return b.table == table; }))
      out.push_back(s);
  return out;
}

}  // namespace hosted
