#pragma once
// Database changes for the realtime socket. Triggers on the tables of the
// realtime publication write each change to a queue table and notify; this
// feed listens on its own connection, takes the queued changes in order and
// hands each to the subscribers that may see it: the subscriber's role must
// be able to read the row (grants and row policies, checked as that role with
// its claims) and the binding's event and filter must match.
// Row policies depend on the role and on the store the session is paired
// with, nothing else: subscribers alike in both share one check, and a
// store's rows are checked only for the sessions paired with that store. So
// a change costs the same however many other sessions are subscribed.
// The same connection hears "reload schema" on the "pgrst" channel and
// reloads the catalogue, and the users whose pairing may have changed on
// kPairingChangesChannel.

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue_holder.h"
#include "realtime_hub.h"

namespace hosted {

// Subscribers that share one visibility check of a change.
struct VisibilityGroup {
  std::string role;
  std::string store;  // the store the members' sessions are paired with ("" for none)
  std::vector<std::shared_ptr<const Subscription>> members;
};

// The groups to check for a change. `paired` maps user ids to the store their
// session is paired with; `row_store` is the store of the row when the table
// keeps a store's rows (then only sessions paired with it, and service_role,
// are checked at all).
std::vector<VisibilityGroup> visibility_groups(const std::vector<std::shared_ptr<const Subscription>>& subscribers,
                                               const std::map<std::string, std::string>& paired,
                                               const std::optional<std::string>& row_store);

class ChangeFeed {
 public:
  // `pairings_changed` is told the users whose pairing may have changed, on
  // the feed's thread; an empty list stands for every user (the feed has
  // just (re)connected and may have missed some).
  using PairingsChanged = std::function<void(const std::vector<std::string>& users)>;
  ChangeFeed(std::string conninfo, RealtimeHub& hub, CatalogueHolder& catalogue, PairingsChanged pairings_changed);
  ~ChangeFeed();
  void start();
  void stop();

 private:
  void run();
  void drain(class Connection& conn);

  std::string conninfo_;
  RealtimeHub& hub_;
  CatalogueHolder& catalogue_;
  PairingsChanged pairings_changed_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace hosted
