#include "admission.h"

#include <algorithm>
#include <array>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <string_view>

#include "caller.h"

namespace hosted {

namespace asio = boost::asio;

AdmissionLimits admission_limits(const ServiceSettings& settings) {
  const int connections = std::max(1, settings.database_connections);
  const ServiceLimits& l = settings.limits;
  return AdmissionLimits{connections, std::min(l.connections_per_session, connections),
                         std::min(l.report_connections, connections),
                         std::chrono::milliseconds(l.connection_wait_ms)};
}

bool Admission::may_run(const std::string& session, bool report) const {
  if (running_ >= limits_.connections) return false;
  if (report && running_reports_ >= limits_.reports) return false;
  auto it = by_session_.find(session);
  return it == by_session_.end() || it->second < limits_.per_session;
}

void Admission::take(const std::string& session, bool report) {
  ++running_;
  if (report) ++running_reports_;
  ++by_session_[session];
}

void Admission::release(const std::string& session, bool report) {
  --running_;
  if (report) --running_reports_;
  if (auto it = by_session_.find(session); it != by_session_.end() && --it->second == 0) by_session_.erase(it);
  // The oldest waiters that may run now take the free places; a waiter held
  // back by its session's share or the report lane lets later ones pass.
  for (auto it = waiting_.begin(); it != waiting_.end() && running_ < limits_.connections;) {
    Waiter* waiter = *it;
    if (!may_run(waiter->session, waiter->report)) {
      ++it;
      continue;
    }
    take(waiter->session, waiter->report);
    waiter->admitted = true;
    waiter->timer->cancel();
    it = waiting_.erase(it);
  }
}

asio::awaitable<std::unique_ptr<Admission::Ticket>> Admission::enter(std::string session, bool report) {
  // Places a waiter could use are handed to it when they free up, so a free
  // place now is one that nobody waiting may take.
  if (may_run(session, report)) {
    take(session, report);
    co_return std::make_unique<Ticket>(*this, std::move(session), report);
  }
  asio::steady_timer timer(co_await asio::this_coro::executor, limits_.wait);
  Waiter waiter{session, report, &timer};
  // However the wait ends (the limit, or the request's coroutine destroyed
  // while it waits), the waiter leaves the queue, and an admission that was
  // never used gives its place back.
  struct Leave {
    Admission& owner;
    std::list<Waiter*>::iterator place;
    Waiter& waiter;
    bool claimed = false;
    ~Leave() {
      if (!waiter.admitted)
        owner.waiting_.erase(place);
      else if (!claimed)
        owner.release(waiter.session, waiter.report);
    }
  } leave{*this, waiting_.insert(waiting_.end(), &waiter), waiter};
  boost::system::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  if (!waiter.admitted) co_return nullptr;
  leave.claimed = true;
  co_return std::make_unique<Ticket>(*this, std::move(session), report);
}

std::string request_session(const ServiceSettings& settings, const Request& request) {
  auto caller = identify_caller(settings, request.header("apikey"), request.header("authorization"), unix_now());
  if (auto* known = std::get_if<Caller>(&caller)) {
    if (known->role == "service_role") return "service";
    auto sub = known->claims.find("sub");
    if (known->signed_in() && sub != known->claims.end() && sub->is_string()) return "user:" + sub->get<std::string>();
  }
  return "address:" + request.client_address;
}

bool is_report_call(const Request& request) {
  static constexpr std::string_view prefix = "/rest/v1/rpc/";
  static constexpr std::array<std::string_view, 7> reports = {
      "get_store_settlement",       "pos_get_daily_tender_channel_breakdown", "get_hourly_sales_summary",
      "get_top_products",           "get_period_sales_aggregate",             "get_daily_sales_series",
      "pos_list_order_rows"};
  if (!request.path.starts_with(prefix)) return false;
  const std::string_view name = std::string_view(request.path).substr(prefix.size());
  return std::find(reports.begin(), reports.end(), name) != reports.end();
}

}  // namespace hosted
