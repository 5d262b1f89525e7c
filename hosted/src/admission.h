#pragma once
// Which requests may use the service's database connections now. Each
// request runs on one connection; without a rule one session, one device or
// one store could hold them all (64 report loops of one cashier, or 64
// anonymous sessions sending costly orders with one device's token, made
// every other shop's calls wait). So: no session, device or store runs more
// than its share of requests at once; table reads and report calls (long
// reads) run in lanes of fewer connections than the counter's calls, and in
// the report lanes each store runs one call at a time with a few more
// waiting; a request that cannot start within the wait limit is answered
// instead of queued for ever.
// A request counts by what is proven, never by what its body says: its
// session's store and device are those the session is paired with. Callers
// without a paired session (the key alone, or a session that never paired)
// are anonymous: their calls run in a small lane of their own, their table
// reads in a bounded share of the reads lane, both one at a time per client
// address with a few more waiting, and every waiting request of a paired
// session goes before theirs. Used on the network thread only.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "caller.h"
#include "http_types.h"
#include "pairing_checks.h"
#include "settings.h"

namespace hosted {

// Where a request runs: the counter's calls have every connection; the other
// lanes have fewer.
enum class Lane {
  counter,
  reads,    // table reads (the catalogue, a store's rows)
  lists,    // the past orders list and the reports of a day or two (the closing print)
  reports,  // the reports of longer ranges
  unpaired,  // procedure and function calls of anonymous callers
};

struct AdmissionLimits {
  int connections;  // requests running at once
  int per_session;  // of them, requests of one session
  int per_device;   // of them, requests naming one device's order token
  int per_store;    // of them, requests naming one store
  int reads;        // of them, in the reads lane
  int lists;        // of them, in the lists lane
  int reports;      // of them, in the reports lane
  int unpaired;     // of them, in the lane of anonymous callers' calls
  int waiting_per_store;    // requests of one store waiting in a report lane; more are answered at once
  int waiting_per_address;  // anonymous requests of one address waiting in a lane; more are answered at once
  std::chrono::milliseconds wait;
};

AdmissionLimits admission_limits(const ServiceSettings& settings);

// Who a request counts against, and its lane. `device` and `store` are those
// of the paired session, empty when there is none.
struct Claim {
  std::string session;
  std::string device;
  std::string store;
  Lane lane = Lane::counter;
  // The client address of an anonymous caller; empty for a paired session
  // (and for the secret key).
  std::string anonymous_address;
  bool anonymous() const { return !anonymous_address.empty(); }
};

class Admission {
 public:
  explicit Admission(AdmissionLimits limits) : limits_(limits) {}
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;

  // Held while the request runs; gives its place back when destroyed.
  class Ticket {
   public:
    Ticket(Admission& owner, Claim claim) : owner_(owner), claim_(std::move(claim)) {}
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { owner_.release(claim_); }

   private:
    Admission& owner_;
    Claim claim_;
  };

  // Waits until the request may run; null when the wait limit passed first,
  // or at once when its store already has its few calls waiting in the lane.
  boost::asio::awaitable<std::unique_ptr<Ticket>> enter(Claim claim);

  int running() const { return running_; }

 private:
  struct Waiter {
    Claim claim;
    boost::asio::steady_timer* timer;
    bool admitted = false;
  };

  bool may_run(const Claim& claim) const;
  void admit_waiters(bool anonymous);
  void take(const Claim& claim);
  void release(const Claim& claim);
  int lane_limit(Lane lane) const;
  int count(const std::string& key) const;
  void add(const std::string& key, int delta);

  AdmissionLimits limits_;
  int running_ = 0;
  int running_in_lane_[5] = {};
  int anonymous_reads_ = 0;
  std::map<std::string, int> counts_;  // running requests by session, device, store and share of a lane
  std::map<std::string, int> waiting_in_lane_;  // waiting requests by share of a lane
  std::list<Waiter*> waiting_;  // oldest first
};

// The session a request's caller belongs to: the user of its access token,
// "service" for the secret key, else the client address.
std::string session_of(const std::optional<Caller>& caller, const std::string& client_address);

// Who the request counts against and its lane: the store and device of the
// session's pairing (none for anonymous callers); for report procedures the
// range of dates in the call's `body` chooses between the lists and the
// reports lane.
Claim claim_of(const Request& request, const std::optional<Caller>& caller, const std::optional<Pairing>& pairing,
               const nlohmann::json& body);

}  // namespace hosted
