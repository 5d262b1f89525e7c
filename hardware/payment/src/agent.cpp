/*
 * Carries one text request to a card agent on a loopback address as an HTTP GET and turns the
 * JSONP reply into a map of texts. The path through it is easycard_agent_request: claim the
 * process-wide busy flag, build the query target, connect, write and read under one shared
 * deadline, decode the bytes to UTF-8, then parse what stands between the outer parentheses.
 * EasycardClient has to be driven in the order send_get, status, read_body, because its parser is
 * filled step by step. Failures come back as error texts, and those texts keep a connection that
 * was not made apart from a request that was sent and not answered.
 */
#include "payment/agent.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "commands/value_reader.h"
#include "cp949/cp949.h"
#include "percent_encoding.h"
#include "platform/text.h"

namespace hardware::payment {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Slots are placed by index first and joined afterwards, so the pairs may come in any order, a
// later pair for the same index replaces an earlier one, and gaps stay empty. {0,"D1"} and
// {2,"15000"} start the text as "D1^^15000^".
KiccRequest build_kicc_request(const std::vector<std::pair<std::size_t, std::string>>& slots) {
  std::vector<std::string> filled(kKiccSlotCount);
  for (const auto& [index, text] : slots) {
    // An index past the last slot is dropped; without the check it would write beyond the vector.
    if (index < kKiccSlotCount) filled[index] = text;
  }
  KiccRequest request;
  for (std::size_t i = 0; i < kKiccSlotCount; ++i) {
    // The caret goes before each slot but the first, so empty slots at the end still leave their
    // separators and the count of carets does not depend on the input.
    if (i > 0) request += '^';
    request += filled[i];
  }
  return request;
}

// ---- endpoint ----

std::string AgentEndpoint::base_url() const {
  return "http://" + address.to_string() + ":" + std::to_string(port) + "/";
}

platform::Result<AgentEndpoint> AgentEndpoint::from_loopback_url(std::string_view url) {
  const auto refused = platform::Error{"the card agent address must be http://127.x.y.z:PORT/"};
  constexpr std::string_view scheme = "http://";
  if (!url.starts_with(scheme)) return refused;
  url.remove_prefix(scheme.size());
  // One slash at the end is optional. Any longer path stays in the port text and is refused by the
  // check of the parse end below.
  if (url.ends_with('/')) url.remove_suffix(1);
  const auto colon = url.rfind(':');
  if (colon == std::string_view::npos) return refused;
  boost::system::error_code ec;
  const auto address = asio::ip::make_address_v4(std::string(url.substr(0, colon)), ec);
  if (ec || !address.is_loopback()) return refused;
  const std::string_view port_text = url.substr(colon + 1);
  unsigned port = 0;
  const auto [end, parse_error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars stops at the first character that is no digit and still reports success, so the end
  // pointer is what refuses "8090/x". The value is parsed as unsigned so that 70000 is seen as too
  // large before it is narrowed to 16 bits.
  if (parse_error != std::errc() || end != port_text.data() + port_text.size() || port == 0 || port > 65535) {
    return refused;
  }
  AgentEndpoint endpoint;
  endpoint.address = address;
  endpoint.port = static_cast<std::uint16_t>(port);
  return endpoint;
}

// ---- busy flag ----

std::atomic<bool>& easycard_busy_flag() {
  // One flag for the whole process, created on first use, so every BusyClaim competes for the same
  // one.
  static std::atomic<bool> flag{false};
  return flag;
}

BusyClaim::BusyClaim() {
  bool expected = false;
  // Compare and exchange makes test and set one step: of several claims at the same moment one
  // gets the flag, and the others learn at once that they did not, without waiting.
  held_ = easycard_busy_flag().compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

BusyClaim::~BusyClaim() {
  // A refused claim must leave the flag alone, or its destructor would free the agent while
  // another exchange is still running.
  if (held_) easycard_busy_flag().store(false, std::memory_order_release);
}

// ---- HTTP client ----

std::string map_easycard_send_error(SendFailure failure) {
  // Both connection failures give the same text; the difference between them is visible only to
  // callers of send_get.
  switch (failure) {
    case SendFailure::connect:
    case SendFailure::connect_timeout: return std::string(kNotRunningText);
    case SendFailure::timeout: return std::string(kTimeoutText);
    case SendFailure::other: break;
  }
  return std::string(kHttpErrorText);
}

// Lives behind a pointer so that an EasycardClient can be moved while the stream, buffer and
// parser stay where they are. Buffer and parser belong together across calls: reading the header
// may already pull bytes of the body into the buffer, and read_body goes on from there.
struct EasycardClient::State {
  State(asio::any_io_executor executor, std::chrono::milliseconds timeout) : stream(executor), timeout(timeout) {}
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  std::chrono::milliseconds timeout;
  std::chrono::steady_clock::time_point deadline;
};

EasycardClient::EasycardClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The destructor and the moves are defined here because unique_ptr needs the complete State to
// delete it.
EasycardClient::~EasycardClient() = default;
EasycardClient::EasycardClient(EasycardClient&&) noexcept = default;
EasycardClient& EasycardClient::operator=(EasycardClient&&) noexcept = default;

platform::Result<EasycardClient> build_easycard_client(asio::any_io_executor executor,
                                                       std::chrono::milliseconds timeout) {
  auto state = std::make_unique<EasycardClient::State>(executor, timeout);
  boost::system::error_code ec;
  // Opening the socket before any connect lets a failure to create it be told as a client error
  // and not as an agent that does not run.
  state->stream.socket().open(tcp::v4(), ec);
  if (ec) return platform::Error{std::string(kHttpClientErrorText)};
  return EasycardClient(std::move(state));
}

// Returns nothing once the response header has been read; the body may still be outstanding. The
// deadline is fixed once and the later steps, read_body included, use the same time point. With a
// time-out of 5 s, a connect that takes 2 s leaves 3 s for all the rest.
asio::awaitable<std::optional<SendFailure>> EasycardClient::send_get(const AgentEndpoint& endpoint,
                                                                     std::string target) {
  State& s = *state_;
  s.deadline = std::chrono::steady_clock::now() + s.timeout;
  boost::system::error_code ec;
  s.stream.expires_at(s.deadline);
  co_await s.stream.async_connect(tcp::endpoint(endpoint.address, endpoint.port),
                                  asio::redirect_error(asio::use_awaitable, ec));
  // A connection that is never made, refused or never accepted before the
  // time-out (an agent whose queue of connections is full), is a connection
  // failure: nothing of the request has left, and the callers' recovery
  // reads this code so. A time-out is only a request sent and not answered.
  // The two connection failures stay apart for the status probe: an agent
  // too busy to accept is alive, one that refuses is not listening.
  if (ec == beast::error::timeout) co_return SendFailure::connect_timeout;
  if (ec) co_return SendFailure::connect;

  // 11 is Beast's notation for HTTP/1.1, which requires the Host header set below.
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, endpoint.address.to_string() + ":" + std::to_string(endpoint.port));
  s.stream.expires_at(s.deadline);
  co_await http::async_write(s.stream, request, asio::redirect_error(asio::use_awaitable, ec));
  // A failed write skips the read and keeps its error code, so both steps share the classification
  // below.
  if (!ec) {
    s.stream.expires_at(s.deadline);
    co_await http::async_read_header(s.stream, s.buffer, s.parser, asio::redirect_error(asio::use_awaitable, ec));
  }
  // The connection was made by now, so the agent may have received the request even though no
  // answer came in time.
  if (ec == beast::error::timeout) co_return SendFailure::timeout;
  if (ec) co_return SendFailure::other;
  co_return std::nullopt;
}

// Meaningful only after send_get has returned without a failure; before that the parser holds no
// header from the agent.
unsigned EasycardClient::status() const { return state_->parser.get().result_int(); }

std::string EasycardClient::content_type() const {
  return std::string(state_->parser.get()[http::field::content_type]);
}

// Gives no value on any read error, a time-out or a body cut short included. The body is moved out
// of the parser, so it can be taken once.
asio::awaitable<std::optional<std::string>> EasycardClient::read_body() {
  State& s = *state_;
  boost::system::error_code ec;
  // A reply without a body, such as a 204, is complete after its header. Nothing is read then and
  // an empty text is returned.
  if (!s.parser.is_done()) {
    s.stream.expires_at(s.deadline);
    co_await http::async_read(s.stream, s.buffer, s.parser, asio::redirect_error(asio::use_awaitable, ec));
  }
  if (ec) co_return std::nullopt;
  co_return std::move(s.parser.get().body());
}

// ---- the exchange ----

namespace {

constexpr std::string_view kCallbackName = "kiosk_cb";

// How a URL parser writes a query: tab and line breaks vanish, other control
// characters, the blank, '"', '<', '>', '\'' and every byte of a non-ASCII
// character are percent-encoded, everything else stays.
std::string encode_url_query(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    // A percent sign is not in this list, which keeps the "%23" and "%26" put in by
    // agent_request_target from being escaped a second time. "a b" becomes "a%20b".
    if (byte < 0x21 || byte > 0x7E || c == '"' || c == '<' || c == '>' || c == '\'') {
      append_percent_escape(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Two passes: the two separators are escaped first, then the whole text gets the general query
// encoding. "B12&REQ=D4^" ends up as "REQ=B12%26REQ=D4^", which is one value.
std::string agent_request_target(std::string_view request) {
  // "#" would end the query and "&" would end the REQ value: both must reach
  // the agent as part of the request text.
  std::string escaped;
  for (const char c : request) {
    if (c == '#') {
      escaped += "%23";
    } else if (c == '&') {
      escaped += "%26";
    } else {
      escaped += c;
    }
  }
  return "/?callback=" + std::string(kCallbackName) + "&REQ=" + encode_url_query(escaped);
}

namespace {

// The HTTP part of an exchange: the error text, or the body of a 2xx reply.
struct AgentHttpReply {
  // Set exactly when the exchange failed; the body is empty then.
  std::optional<std::string> error;
  std::string body;
};

// Endpoint and target are taken by value, so the coroutine frame owns them across its suspensions.
asio::awaitable<AgentHttpReply> fetch_agent_reply(AgentEndpoint endpoint, std::string target,
                                                  std::chrono::milliseconds timeout) {
  const auto executor = co_await asio::this_coro::executor;
  auto client = build_easycard_client(executor, timeout);
  if (!client) co_return AgentHttpReply{client.error(), {}};
  if (auto failure = co_await client->send_get(endpoint, std::move(target))) {
    co_return AgentHttpReply{map_easycard_send_error(*failure), {}};
  }
  const unsigned status = client->status();
  // The body of such a reply is not read. A 204 passes, and its empty body fails later as JSONP
  // without an opening parenthesis.
  if (status < 200 || status > 299) {
    co_return AgentHttpReply{"EASYCARD_HTTP_STATUS_" + std::to_string(status) + ": EasyCardK HTTP 오류", {}};
  }
  auto body = co_await client->read_body();
  if (!body) co_return AgentHttpReply{std::string(kResponseReadErrorText), {}};
  co_return AgentHttpReply{std::nullopt, std::move(*body)};
}

}  // namespace

asio::awaitable<platform::Result<KiccResponse>> easycard_agent_request(AgentEndpoint endpoint, KiccRequest request,
                                                                       std::chrono::milliseconds timeout) {
  // The claim lives in the coroutine frame, so the flag is released on every return and also when
  // a suspended exchange is destroyed with its io_context.
  const BusyClaim claim;
  if (!claim.held()) co_return platform::Error{std::string(kEasycardBusyText)};
  // The lambda is no coroutine itself: it hands copies to fetch_agent_reply, so the running
  // exchange refers neither to the lambda nor to this frame.
  auto fetch = [endpoint, target = agent_request_target(request), timeout] {
    return fetch_agent_reply(endpoint, target, timeout);
  };
  auto reply = co_await run_on_own_strand(std::move(fetch));
  if (reply.error) co_return platform::Error{std::move(*reply.error)};
  co_return parse_kicc_jsonp(decode_agent_reply(reply.body));
}

// A byte order mark decides the encoding and is cut off; without one the body is read as CP949.
// Damaged bytes do not fail the reply: they become U+FFFD, a line goes to standard error, and
// parsing goes on.
std::string decode_agent_reply(std::string_view body) {
  bool malformed = false;
  std::string text;
  if (body.starts_with("\xEF\xBB\xBF")) {
    text = platform::decode_utf8_lossy(body.substr(3), &malformed);
  } else if (body.starts_with("\xFF\xFE")) {
    text = platform::decode_utf16_lossy(body.substr(2), /*big_endian=*/false, &malformed);
  } else if (body.starts_with("\xFE\xFF")) {
    text = platform::decode_utf16_lossy(body.substr(2), /*big_endian=*/true, &malformed);
  } else {
    text = cp949::decode(body);
    // EUC-KR maps no byte sequence to U+FFFD, so each one stands for bad bytes.
    malformed = text.find("\xEF\xBF\xBD") != std::string::npos;
  }
  if (malformed) std::fputs("[KICC] EUC-KR 디코드 중 일부 바이트 손상\n", stderr);
  return text;
}

// Takes the text between the first "(" and the last ")", so parentheses inside a value survive,
// and the callback name and anything after the last parenthesis are ignored.
platform::Result<KiccResponse> parse_kicc_jsonp(std::string_view text) {
  const auto open = text.find('(');
  if (open == std::string_view::npos) return platform::Error{"Invalid JSONP: no opening paren"};
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return platform::Error{"Invalid JSONP: no closing paren"};
  // For ")(" the opening one is at 1 and the closing one at 0; the length computed below would
  // wrap around.
  if (close <= open) return platform::Error{"Invalid JSONP structure"};
  std::string inner(text.substr(open + 1, close - open - 1));
  for (char& c : inner) {
    // The replacement does not look at context: an apostrophe within a value becomes a quote too,
    // and the reply is then refused as bad JSON.
    if (c == '\'') c = '"';
  }
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(inner);
  } catch (const nlohmann::json::parse_error& e) {
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    std::string_view message = e.what();
    // The leading bracket is required so that a "] " further on in some other message is not taken
    // for the end of the prefix.
    if (const auto bracket = message.find("] "); message.starts_with('[') && bracket != std::string_view::npos) {
      message.remove_prefix(bracket + 2);
    }
    return platform::Error{"JSON parse error: " + std::string(message)};
  }
  if (!value.is_object()) {
    return platform::Error{"JSON parse error: invalid type: " + commands::describe_found(value) + ", expected a map"};
  }
  KiccResponse reply;
  for (auto& [name, field] : value.items()) {
    // One member that is no string refuses the whole reply, so callers do not get a map with
    // members left out.
    if (!field.is_string()) {
      return platform::Error{"JSON parse error: invalid type: " + commands::describe_found(field) +
                             ", expected a string"};
    }
    // A name repeated in the reply was already reduced to its last value by the JSON parser, so
    // emplace meets each name once.
    reply.emplace(name, field.get<std::string>());
  }
  return reply;
}

}  // namespace hardware::payment
