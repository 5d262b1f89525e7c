#pragma once
// What the network side of the service shares between its connections: the
// settings, the routes, the admission of requests, the threads and
// connections of each kind of database work, and the open connections of
// each client address. Apart from the network library's HTTP and TLS
// templates, which stay in the files that use them.

#include <boost/asio/thread_pool.hpp>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "admission.h"
#include "auth_service.h"
#include "data_service.h"
#include "database.h"
#include "pairing_checks.h"
#include "realtime_hub.h"
#include "settings.h"

namespace hosted {

// Database work of one kind on threads and connections of its own, as many
// of each: it neither takes the requests' connections nor waits behind them,
// and no more of it runs at once than the lane has threads.
struct DatabaseLane {
  DatabaseLane(const ServiceSettings& settings, int size)
      : threads(static_cast<std::size_t>(size)),
        pool(settings.database, size, settings.limits.statement_timeout_ms, settings.limits.connection_wait_ms) {}
  boost::asio::thread_pool threads;
  Pool pool;
};

// Open connections per client address; touched on the network thread only.
class AddressSlots {
 public:
  class Slot {
   public:
    Slot(AddressSlots& owner, std::string address) : owner_(owner), address_(std::move(address)) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() {
      if (--owner_.open_[address_] == 0) owner_.open_.erase(address_);
      ++owner_.closed_;
    }

   private:
    AddressSlots& owner_;
    std::string address_;
  };

  // A slot for one more connection of the address, or none when it holds its share.
  std::unique_ptr<Slot> take(const std::string& address, int limit) {
    int& open = open_[address];
    if (open >= limit) {
      if (open == 0) open_.erase(address);
      return nullptr;
    }
    ++open;
    return std::make_unique<Slot>(*this, address);
  }

  // Connections closed since the last call.
  int take_closed() { return std::exchange(closed_, 0); }

 private:
  std::map<std::string, int> open_;
  int closed_ = 0;
};

struct Services {
  const ServiceSettings& settings;
  DataService& data;
  AuthService& auth;
  RealtimeHub& hub;
  PairingChecks& pairings;
  boost::asio::thread_pool& requests;  // the requests' database work, one thread per connection of the pool
  boost::asio::thread_pool& parsing;   // large request bodies
  DatabaseLane& pairing_lane;          // sessions' pairings for the admission of requests
  DatabaseLane& realtime_lane;         // realtime's joins, token renewals and checks
  Admission admission;
  AddressSlots slots{};
};

}  // namespace hosted
