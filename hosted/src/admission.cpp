#include "admission.h"

#include <algorithm>
#include <array>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <optional>
#include <string_view>

#include "caller.h"

namespace hosted {

namespace asio = boost::asio;

namespace {

// A report lane runs one call of each store at a time.
constexpr int kLaneCallsPerStore = 1;

// Reports whose range spans at most this many days run in the lists lane.
constexpr int kShortReportDays = 2;

std::string lane_key(Lane lane, const Claim& claim) {
  return "lane" + std::to_string(static_cast<int>(lane)) + "\n" + (claim.store.empty() ? claim.session : claim.store);
}

bool fair_per_store(Lane lane) { return lane == Lane::lists || lane == Lane::reports; }

// The top-level string members of a JSON object named in `names`, found by
// one pass over the text without parsing it (the body is parsed once, off the
// network thread, when the request runs). Escapes stay as written: the values
// only tell requests apart.
std::map<std::string, std::string, std::less<>> top_level_strings(std::string_view text,
                                                                  std::initializer_list<std::string_view> names) {
  std::map<std::string, std::string, std::less<>> found;
  const std::size_t n = text.size();
  auto string_end = [&](std::size_t open) {  // just past the closing quote
    for (std::size_t j = open + 1; j < n; ++j) {
      if (text[j] == '\\')
        ++j;
      else if (text[j] == '"')
        return j + 1;
    }
    return n;
  };
  auto skip_space = [&](std::size_t j) {
    while (j < n && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r')) ++j;
    return j;
  };
  if (skip_space(0) >= n || text[skip_space(0)] != '{') return found;
  int depth = 0;
  for (std::size_t i = 0; i < n;) {
    const char c = text[i];
    if (c != '"') {
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++i;
      continue;
    }
    const std::size_t end = string_end(i);
    const std::size_t colon = skip_space(end);
    if (depth != 1 || colon >= n || text[colon] != ':' || end - i < 2) {
      i = end;
      continue;
    }
    const std::string_view key = text.substr(i + 1, end - i - 2);
    const std::size_t value = skip_space(colon + 1);
    i = colon + 1;
    if (value < n && text[value] == '"' && std::find(names.begin(), names.end(), key) != names.end()) {
      const std::size_t value_end = string_end(value);
      found[std::string(key)] = std::string(text.substr(value + 1, value_end - value - 2));
      i = value_end;
    }
  }
  return found;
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
                         l.report_waiting_per_store,
                         std::chrono::milliseconds(l.connection_wait_ms)};
}

int Admission::lane_limit(Lane lane) const {
  switch (lane) {
    case Lane::reads: return limits_.reads;
    case Lane::lists: return limits_.lists;
    case Lane::reports: return limits_.reports;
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
  if (count("session\n" + claim.session) >= limits_.per_session) return false;
  if (!claim.device.empty() && count("device\n" + claim.device) >= limits_.per_device) return false;
  if (!claim.store.empty() && count("store\n" + claim.store) >= limits_.per_store) return false;
  return !fair_per_store(claim.lane) || count(lane_key(claim.lane, claim)) < kLaneCallsPerStore;
}

void Admission::take(const Claim& claim) {
  ++running_;
  ++running_in_lane_[static_cast<int>(claim.lane)];
  add("session\n" + claim.session, 1);
  if (!claim.device.empty()) add("device\n" + claim.device, 1);
  if (!claim.store.empty()) add("store\n" + claim.store, 1);
  if (fair_per_store(claim.lane)) add(lane_key(claim.lane, claim), 1);
}

void Admission::release(const Claim& claim) {
  --running_;
  --running_in_lane_[static_cast<int>(claim.lane)];
  add("session\n" + claim.session, -1);
  if (!claim.device.empty()) add("device\n" + claim.device, -1);
  if (!claim.store.empty()) add("store\n" + claim.store, -1);
  if (fair_per_store(claim.lane)) add(lane_key(claim.lane, claim), -1);
  // The oldest waiters that may run now take the free places; a waiter held
  // back by a share or a lane lets later ones pass.
  for (auto it = waiting_.begin(); it != waiting_.end() && running_ < limits_.connections;) {
    Waiter* waiter = *it;
    if (!may_run(waiter->claim)) {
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
  // A store's report calls beyond a few waiting would only make its own
  // later calls wait longer: they are answered now.
  const std::string queue = fair_per_store(claim.lane) ? lane_key(claim.lane, claim) : std::string();
  if (!queue.empty()) {
    auto it = waiting_in_lane_.find(queue);
    if (it != waiting_in_lane_.end() && it->second >= limits_.waiting_per_store) co_return nullptr;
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

std::string request_session(const ServiceSettings& settings, const Request& request) {
  auto caller = identify_caller(settings, request.header("apikey"), request.header("authorization"), unix_now());
  if (auto* known = std::get_if<Caller>(&caller)) {
    if (known->role == "service_role") return "service";
    auto sub = known->claims.find("sub");
    if (known->signed_in() && sub != known->claims.end() && sub->is_string()) return "user:" + sub->get<std::string>();
  }
  return "address:" + request.client_address;
}

Claim claim_of(const ServiceSettings& settings, const Request& request) {
  static constexpr std::string_view rest = "/rest/v1/";
  static constexpr std::string_view rpc = "/rest/v1/rpc/";
  static constexpr std::array<std::string_view, 6> reports = {
      "get_store_settlement", "pos_get_daily_tender_channel_breakdown", "get_hourly_sales_summary",
      "get_top_products",     "get_period_sales_aggregate",             "get_daily_sales_series"};
  Claim claim{request_session(settings, request), "", "", Lane::counter};
  if (!request.path.starts_with(rpc)) {
    if (request.method == "GET" && request.path.starts_with(rest) && request.path.size() > rest.size())
      claim.lane = Lane::reads;
    return claim;
  }
  if (request.method != "POST") return claim;
  auto named = top_level_strings(request.body, {"p_store_id", "p_device_order_token", "p_start", "p_end", "p_from", "p_to"});
  auto value = [&](std::string_view name) {
    auto it = named.find(name);
    return it == named.end() ? std::string() : it->second;
  };
  claim.store = value("p_store_id");
  if (!value("p_device_order_token").empty()) claim.device = "token:" + value("p_device_order_token");
  const std::string_view name = std::string_view(request.path).substr(rpc.size());
  if (name == "pos_list_order_rows") {
    claim.lane = Lane::lists;
  } else if (std::find(reports.begin(), reports.end(), name) != reports.end()) {
    // The closing print reads the day's settlement: a report of a day or two
    // does not wait behind another store's year.
    auto first = day_number(value(named.count("p_start") ? "p_start" : "p_from"));
    auto last = day_number(value(named.count("p_end") ? "p_end" : "p_to"));
    const bool short_range = first && last && *last >= *first && *last - *first <= kShortReportDays;
    claim.lane = short_range ? Lane::lists : Lane::reports;
  }
  return claim;
}

}  // namespace hosted
