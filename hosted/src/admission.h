#pragma once
// Which requests may use the service's database connections now. Each
// request runs on one connection; without a rule one session could hold them
// all (64 report loops of one cashier made every other shop's calls wait).
// So: no session runs more than its share of requests at once, report calls
// (long reads) run on fewer connections than the counter's calls, and a
// request that cannot start within the wait limit is answered instead of
// queued for ever. Used on the network thread only.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "http_types.h"
#include "settings.h"

namespace hosted {

struct AdmissionLimits {
  int connections;  // requests running at once
  int per_session;  // of them, requests of one session
  int reports;      // of them, report calls
  std::chrono::milliseconds wait;
};

AdmissionLimits admission_limits(const ServiceSettings& settings);

class Admission {
 public:
  explicit Admission(AdmissionLimits limits) : limits_(limits) {}
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;

  // Held while the request runs; gives its place back when destroyed.
  class Ticket {
   public:
    Ticket(Admission& owner, std::string session, bool report)
        : owner_(owner), session_(std::move(session)), report_(report) {}
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { owner_.release(session_, report_); }

   private:
    Admission& owner_;
    std::string session_;
    bool report_;
  };

  // Waits until the request may run; null when the wait limit passed first.
  boost::asio::awaitable<std::unique_ptr<Ticket>> enter(std::string session, bool report);

  int running() const { return running_; }

 private:
  struct Waiter {
    std::string session;
    bool report;
    boost::asio::steady_timer* timer;
    bool admitted = false;
  };

  bool may_run(const std::string& session, bool report) const;
  void take(const std::string& session, bool report);
  void release(const std::string& session, bool report);

  AdmissionLimits limits_;
  int running_ = 0;
  int running_reports_ = 0;
  std::map<std::string, int> by_session_;
  std::list<Waiter*> waiting_;  // oldest first
};

// The session a request belongs to: the user of its access token, else its
// client address (a caller without a session is its address).
std::string request_session(const ServiceSettings& settings, const Request& request);

// Whether the request is a report call: a sales report procedure or the past
// orders list, which read a range of a store's rows.
bool is_report_call(const Request& request);

}  // namespace hosted
