/*
 * Takes one request from check to answer, moving between threads with co_spawn and coming back to
 * the awaiting coroutine after each hop. A refusal from the check ends it early; otherwise the
 * session's pairing is found, admission is awaited, and route runs on the requests' threads. The
 * pairing feeds the admission claim, so it must be known before the wait.
 */
#include "request_answer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <iostream>

#include "api_error.h"
#include "request_check.h"
#include "service_context.h"

namespace hosted {

namespace asio = boost::asio;

namespace {

// Runs on the requests' threads, holding its admission.
Answer route(Services& s, const Request& request, const CheckedRequest& checked) {
  try {
    switch (checked.route) {
      case Route::rest: {
        // Cuts the 8 characters of "/rest/v1", so "/rest/v1/rpc/x" is passed on as "/rpc/x". The
        // caller can be dereferenced because check_request sets it for rest and function routes.
        Answer answer = s.data.rest(request, *checked.caller, request.path.substr(8), checked.body);
        // The session is paired now: what was kept of it must not say otherwise.
        if (request.path == "/rest/v1/rpc/pos_bind_session_store" && answer.status == 200)
          if (auto user = session_user_of(*checked.caller)) s.pairings.forget({*user});
        return answer;
      }
      case Route::function:
        // Here the prefix "/functions/v1/" goes with its last slash, 14 characters, which leaves
        // the bare name: "/functions/v1/hello" becomes "hello".
        return s.data.function(request, *checked.caller, request.path.substr(14), checked.body);
      case Route::auth: {
        Answer a = s.auth.handle(request, request.path.substr(8));
        a.headers.emplace_back("X-Supabase-Api-Version", "2024-01-01");
        return a;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "[hosted] " << request.method << " " << request.path << " failed: " << e.what() << "\n";
  }
  // Reached after a standard exception in a route: the detail goes to the log and the client gets
  // this fixed answer.
  return json_answer(503, R"({"code":"PGRST000","message":"The service could not reach its database"})");
}

// The pairing of the caller's session: the kept check, else read in the
// pairing lane. A session whose pairing cannot be read counts as anonymous.
asio::awaitable<std::optional<Pairing>> pairing_of(Services& s, const Caller& caller) {
  if (auto known = s.pairings.kept(caller, unix_now())) co_return *known;
  co_return co_await asio::co_spawn(
      s.pairing_lane.threads,
      [&]() -> asio::awaitable<std::optional<Pairing>> {
        try {
          // Acquired inside the lane's thread, so that waiting for a connection does not hold up
          // the network thread. The lease lasts until the check has returned.
          auto lease = s.pairing_lane.pool.acquire();
          co_return s.pairings.check(*lease, caller);
        } catch (const std::exception& e) {
          std::cerr << "[hosted] a session's pairing could not be read: " << e.what() << "\n";
          co_return std::nullopt;
        }
      },
      asio::use_awaitable);
}

}  // namespace

asio::awaitable<Answer> answer_request(Services& s, const Request& request) {
  using Checked = std::variant<CheckedRequest, Answer>;
  Checked checked;
  // A body of exactly 64 KiB is still parsed inline; one byte more moves the check to the parsing
  // threads.
  if (request.body.size() <= kInlineParseBytes) {
    checked = check_request(s.settings, request);
  } else {
    checked = co_await asio::co_spawn(
        s.parsing, [&]() -> asio::awaitable<Checked> { co_return check_request(s.settings, request); },
        asio::use_awaitable);
  }
  if (auto* refused = std::get_if<Answer>(&checked)) co_return std::move(*refused);
  // A reference into checked, which lives in this coroutine's frame and so outlasts the awaits
  // below, including the route's run on another thread.
  const auto& call = std::get<CheckedRequest>(checked);
  std::optional<Pairing> pairing;
  if (call.route != Route::auth) pairing = co_await pairing_of(s, *call.caller);
  // The ticket is a local of this coroutine, so it is held until route has finished and the answer
  // is returned.
  auto ticket = co_await s.admission.enter(claim_of(request, call.caller, pairing, call.body));
  if (!ticket) co_return error_answer(connection_wait_error());
  co_return co_await asio::co_spawn(
      s.requests, [&]() -> asio::awaitable<Answer> { co_return route(s, request, call); }, asio::use_awaitable);
}

}  // namespace hosted
