#include "admission.h"

#include <algorithm>
#include <array>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <optional>
#include <string_view>

namespace hosted {

namespace asio = boost::asio;

namespace {

// A report lane runs one call of each store at a time.
constexpr int kLaneCallsPerStore = 1;

// Reports whose range spans at most this many days run in the lists lane.
constexpr int kShortReportDays = 2;

bool fair_per_store(Lane lane) { return lane == Lane::lists || lane == Lane::reports; }

// The share of a lane the request takes a place of, when the lane runs one
// request of each share at a time: in the report lanes each store's, and
// each address's anonymous requests; "" for none.
std::string share_of(const Claim& claim) {
  const std::string lane = std::to_string(static_cast<int>(claim.lane));
  if (claim.anonymous()) return "anonymous" + lane + "\n" + claim.anonymous_address;
  if (fair_per_store(claim.lane)) return "lane" + lane + "\n" + (claim.store.empty() ? claim.session : claim.store);
  return "";
}

// A top-level string member of a call's arguments; "" when there is none.
std::string text_member(const nlohmann::json& body, const char* name) {
  if (!body.is_object()) return "";
  auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : "";
}

// Days since the epoch of a text starting "YYYY-MM-DD".
std::optional<long> day_number(const std::string& text) {
  int y = 0, m = 0, d = 0;
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto part = [&](std::size_t at, std::size_t len, int& into) {
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + len, into);
    return ec == std::errc() && end == text.data() + at + len;
  };
  if (!part(0, 4, y) || !part(5, 2, m) || !part(8, 2, d)) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date).time_since_epoch().count();
}

}  // namespace

AdmissionLimits admission_limits(const ServiceSettings& settings) {
  const int connections = std::max(1, settings.database_connections);
  const ServiceLimits& l = settings.limits;
  auto within = [&](int limit) { return std::min(limit, connections); };
  return AdmissionLimits{connections,
                         within(l.connections_per_session),
                         within(l.connections_per_device),
                         within(l.connections_per_store),
                         within(l.read_connections),
                         within(l.list_connections),
                         within(l.report_connections),
                         within(l.unpaired_connections),
                         l.report_waiting_per_store,
                         l.waiting_per_address,
                         std::chrono::milliseconds(l.connection_wait_ms)};
}

int Admission::lane_limit(Lane lane) const {
  switch (lane) {
    case Lane::reads: return limits_.reads;
    case Lane::lists: return limits_.lists;
    case Lane::reports: return limits_.reports;
    case Lane::unpaired: return limits_.unpaired;
    case Lane::counter: break;
  }
  return limits_.connections;
}

int Admission::count(const std::string& key) const {
  auto it = counts_.find(key);
  return it == counts_.end() ? 0 : it->second;
}

void Admission::add(const std::string& key, int delta) {
  if ((counts_[key] += delta) <= 0) counts_.erase(key);
}

bool Admission::may_run(const Claim& claim) const {
  if (running_ >= limits_.connections) return false;
  if (running_in_lane_[static_cast<int>(claim.lane)] >= lane_limit(claim.lane)) return false;
  // Anonymous reads leave a place of the reads lane to the paired sessions.
  if (claim.anonymous() && claim.lane == Lane::reads && anonymous_reads_ >= std::max(1, limits_.reads - 1))
    return false;
  if (count("session\n" + claim.session) >= limits_.per_session) return false;
  if (!claim.device.empty() && count("device\n" + claim.device) >= limits_.per_device) return false;
  if (!claim.store.empty() && count("store\n" + claim.store) >= limits_.per_store) return false;
  const std::string share = share_of(claim);
  return share.empty() || count(share) < kLaneCallsPerStore;
}

void Admission::take(const Claim& claim) {
  ++running_;
  ++running_in_lane_[static_cast<int>(claim.lane)];
  if (claim.anonymous() && claim.lane == Lane::reads) ++anonymous_reads_;
  add("session\n" + claim.session, 1);
  if (!claim.device.empty()) add("device\n" + claim.device, 1);
  if (!claim.store.empty()) add("store\n" + claim.store, 1);
  if (auto share = share_of(claim); !share.empty()) add(share, 1);
}

void Admission::release(const Claim& claim) {
  --running_;
  --running_in_lane_[static_cast<int>(claim.lane)];
  if (claim.anonymous() && claim.lane == Lane::reads) --anonymous_reads_;
  add("session\n" + claim.session, -1);
  if (!claim.device.empty()) add("device\n" + claim.device, -1);
  if (!claim.store.empty()) add("store\n" + claim.store, -1);
  if (auto share = share_of(claim); !share.empty()) add(share, -1);
  // The places free now go to the waiting requests of paired sessions first.
  admit_waiters(false);
  admit_waiters(true);
}

void Admission::admit_waiters(bool anonymous) {
  // The oldest waiters that may run now take the free places; a waiter held
  // back by a share or a lane lets later ones pass.
  for (auto it = waiting_.begin(); it != waiting_.end() && running_ < limits_.connections;) {
    Waiter* waiter = *it;
    if (waiter->claim.anonymous() != anonymous || !may_run(waiter->claim)) {
      ++it;
      continue;
    }
    take(waiter->claim);
    waiter->admitted = true;
    waiter->timer->cancel();
    it = waiting_.erase(it);
  }
}

asio::awaitable<std::unique_ptr<Admission::Ticket>> Admission::enter(Claim claim) {
  // Places a waiter could use are handed to it when they free up, so a free
  // place now is one that nobody waiting may take.
  if (may_run(claim)) {
    take(claim);
    co_return std::make_unique<Ticket>(*this, std::move(claim));
  }
  // A store's report calls, or an address's anonymous requests, beyond a few
  // waiting would only make their own later calls wait longer: they are
  // answered now.
  const std::string queue = share_of(claim);
  if (!queue.empty()) {
    const int most = claim.anonymous() ? limits_.waiting_per_address : limits_.waiting_per_store;
    auto it = waiting_in_lane_.find(queue);
    if (it != waiting_in_lane_.end() && it->second >= most) co_return nullptr;
    ++waiting_in_lane_[queue];
  }
  asio::steady_timer timer(co_await asio::this_coro::executor, limits_.wait);
  Waiter waiter{claim, &timer};
  // However the wait ends (the limit, or the request's coroutine destroyed
  // while it waits), the waiter leaves the queue, and an admission that was
  // never used gives its place back.
  struct Leave {
    Admission& owner;
    std::list<Waiter*>::iterator place;
    Waiter& waiter;
    const std::string& queue;
    bool claimed = false;
    ~Leave() {
      if (!queue.empty() && --owner.waiting_in_lane_[queue] <= 0) owner.waiting_in_lane_.erase(queue);
      if (!waiter.admitted)
        owner.waiting_.erase(place);
      else if (!claimed)
        owner.release(waiter.claim);
    }
  } leave{*this, waiting_.insert(waiting_.end(), &waiter), waiter, queue};
  boost::system::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  if (!waiter.admitted) co_return nullptr;
  leave.claimed = true;
  co_return std::make_unique<Ticket>(*this, std::move(claim));
}

std::string session_of(const std::optional<Caller>& caller, const std::string& client_address) {
  if (caller && caller->role == "service_role") return "service";
  if (caller && caller->signed_in()) {
    auto sub = caller->claims.find("sub");
    if (sub != caller->claims.end() && sub->is_string()) return "user:" + sub->get<std::string>();
  }
  return "address:" + client_address;
}

Claim claim_of(const Request& request, const std::optional<Caller>& caller, const std::optional<Pairing>& pairing,
               const nlohmann::json& body) {
  static constexpr std::string_view rest = "/rest/v1/";
  static constexpr std::string_view rpc = "/rest/v1/rpc/";
  static constexpr std::array<std::string_view, 6> reports = {
      "get_store_settlement", "pos_get_daily_tender_channel_breakdown", "get_hourly_sales_summary",
      "get_top_products",     "get_period_sales_aggregate",             "get_daily_sales_series"};
  Claim claim{session_of(caller, request.client_address), "", "", Lane::counter, ""};
  // The auth routes check their own callers and limit sign-ups per address.
  if (request.path.starts_with("/auth/v1")) return claim;
  const bool read = request.method == "GET" && request.path.starts_with(rest) && !request.path.starts_with(rpc) &&
                    request.path.size() > rest.size();
  if (pairing) {
    claim.store = pairing->store;
    claim.device = "device:" + pairing->device;
  } else if (!caller || caller->role != "service_role") {
    claim.anonymous_address = request.client_address;
    claim.lane = read ? Lane::reads : Lane::unpaired;
    return claim;
  }
  if (read) {
    claim.lane = Lane::reads;
    return claim;
  }
  if (!request.path.starts_with(rpc) || request.method != "POST") return claim;
  const std::string_view name = std::string_view(request.path).substr(rpc.size());
  if (name == "pos_list_order_rows") {
    claim.lane = Lane::lists;
  } else if (std::find(reports.begin(), reports.end(), name) != reports.end()) {
    // The closing print reads the day's settlement: a report of a day or two
    // does not wait behind another store's year.
    const bool times = body.is_object() && body.contains("p_start");
    auto first = day_number(text_member(body, times ? "p_start" : "p_from"));
    auto last = day_number(text_member(body, times ? "p_end" : "p_to"));
    const bool short_range = first && last && *last >= *first && *last - *first <= kShortReportDays;
    claim.lane = short_range ? Lane::lists : Lane::reports;
  }
  return claim;
}

}  // namespace hosted
