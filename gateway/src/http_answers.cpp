/*
 * Picks a status from path and method, builds a plain-text response for it, writes that to the
 * stream and reports whether the connection can take another request.
 */
#include "http_answers.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/write.hpp>
#include <string>

namespace gateway {

namespace http = boost::beast::http;

namespace {

http::response<http::string_body> plain_answer(const http::request<http::string_body>& request, http::status status,
                                               std::string body) {
  // The body must be set before prepare_payload(), which derives Content-Length from it; an empty
  // body gets a length of 0 and no content type.
  http::response<http::string_body> response(status, request.version());
  if (!body.empty()) response.set(http::field::content_type, "text/plain; charset=utf-8");
  if (status == http::status::method_not_allowed) response.set(http::field::allow, "GET");
  response.body() = std::move(body);
  response.keep_alive(request.keep_alive());
  response.prepare_payload();
  return response;
}

// "/health", and the standard answers to every other request but a GET of "/ws".
http::response<http::string_body> health_and_fallbacks(const http::request<http::string_body>& request,
                                                       std::string_view path) {
  // The path is judged before the method: a POST of an unknown path gets 404, a POST of "/health"
  // 405. A GET of "/ws" would get "ok", so the caller must take it out first.
  if (path != "/health" && path != "/ws") return plain_answer(request, http::status::not_found, "");
  if (request.method() != http::verb::get) return plain_answer(request, http::status::method_not_allowed, "");
  return plain_answer(request, http::status::ok, "ok");
}

}  // namespace

boost::asio::awaitable<bool> answer_request(boost::beast::tcp_stream& stream,
                                            const http::request<http::string_body>& request, std::string_view path) {
  auto response = health_and_fallbacks(request, path);
  auto [error, written] =
      co_await http::async_write(stream, response, boost::asio::as_tuple(boost::asio::use_awaitable));
  // A request that asks to close makes need_eof() true, so the result is false even after a good
  // write.
  co_return !error && !response.need_eof();
}

}  // namespace gateway
