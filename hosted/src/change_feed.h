#pragma once
// Database changes for the realtime socket. Triggers on the tables of the
// realtime publication write each change to a queue table and notify; this
// feed listens on its own connection, takes the queued changes in order and
// hands each to the subscribers that may see it: the subscriber's role must
// be able to read the row (grants and row policies, checked as that role with
// its claims) and the binding's event and filter must match.
// The same connection hears "reload schema" on the "pgrst" channel and
// reloads the catalogue.

#include <atomic>
#include <string>
#include <thread>

#include "catalogue_holder.h"
#include "realtime_hub.h"

namespace hosted {

class ChangeFeed {
 public:
  ChangeFeed(std::string conninfo, RealtimeHub& hub, CatalogueHolder& catalogue);
  ~ChangeFeed();
  void start();
  void stop();

 private:
  void run();
  void drain(class Connection& conn);

  std::string conninfo_;
  RealtimeHub& hub_;
  CatalogueHolder& catalogue_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace hosted
