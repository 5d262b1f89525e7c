#pragma once
// The exchange with the card-approval agent that runs beside the program: one
// positional request text in the query of an HTTP GET, one JSONP reply whose
// fields are all texts. Only one exchange holds the agent at a time in the
// whole process; a second one is refused at once instead of queueing behind a
// customer who is still at the terminal.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace hardware::payment {

namespace asio = boost::asio;

// The request: 37 slots joined by "^", so always 36 separators.
using KiccRequest = std::string;
// The reply: field name to text, names compared exactly.
using KiccResponse = std::map<std::string, std::string>;

inline constexpr std::size_t kKiccSlotCount = 37;

// Starts from 37 empty slots; a later pair for a slot replaces an earlier
// one, a pair for slot 37 or above is ignored. Slot texts go in unescaped.
KiccRequest build_kicc_request(const std::vector<std::pair<std::size_t, std::string>>& slots);

// Where the agent listens. The program always uses the default; only the
// command runner may name another port, and only on the loopback network.
struct AgentEndpoint {
  asio::ip::address_v4 address = asio::ip::address_v4::loopback();
  std::uint16_t port = 8090;

  std::string base_url() const;  // "http://127.0.0.1:8090/"
  // "http://127.0.0.1:PORT" with an optional final "/"; any other address,
  // scheme or path is refused.
  static platform::Result<AgentEndpoint> from_loopback_url(std::string_view url);
};

// Set while an exchange holds the agent; clear when the program starts.
std::atomic<bool>& easycard_busy_flag();

// Holds the busy flag for as long as it lives, when it could claim it (one
// compare-and-swap from clear to set): every way out of its holder, a
// coroutine frame destroyed by an abandoned task included, ends the claim.
class BusyClaim {
 public:
  BusyClaim();
  ~BusyClaim();
  BusyClaim(const BusyClaim&) = delete;
  BusyClaim& operator=(const BusyClaim&) = delete;
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

inline constexpr std::string_view kEasycardBusyText =
    "EASYCARD_BUSY: 다른 단말 요청이 처리 중입니다. 잠시 후 거래 결과를 확인해 주세요.";
inline constexpr std::string_view kHttpClientErrorText = "EASYCARD_HTTP_CLIENT_ERROR: HTTP client initialization failed";
inline constexpr std::string_view kNotRunningText =
    "EASYCARD_NOT_RUNNING: EasyCardK가 실행되지 않았습니다. EasyCardK를 먼저 실행해주세요.";
inline constexpr std::string_view kTimeoutText =
    "EASYCARD_TIMEOUT: 단말 응답 시간이 초과되었습니다. 카드 리더기 전원/케이블 및 KICC 모듈 상태를 확인해주세요.";
inline constexpr std::string_view kHttpErrorText = "EASYCARD_HTTP_ERROR: EasyCardK request failed";
inline constexpr std::string_view kResponseReadErrorText = "EASYCARD_RESPONSE_READ_ERROR: response read failed";

// How a send failed: no connection (refused, or some other failure to
// connect), a connection not accepted before the time-out, a request sent and
// not answered in time, anything else.
enum class SendFailure { connect, connect_timeout, timeout, other };

// The error text of a send failure: not running (nothing of the request has
// left, so both connection failures), time-out or HTTP error.
std::string map_easycard_send_error(SendFailure failure);

// An HTTP client for one request: connects, sends a plain GET, reads the
// head, then the body. One total time-out covers everything from connecting
// to the last byte of the body; nothing is retried.
class EasycardClient {
 public:
  ~EasycardClient();
  EasycardClient(EasycardClient&&) noexcept;
  EasycardClient& operator=(EasycardClient&&) noexcept;

  // Connects and sends GET `target` ("/?callback=..."), then reads the
  // response head. A failure tells how the send failed.
  asio::awaitable<std::optional<SendFailure>> send_get(const AgentEndpoint& endpoint, std::string target);
  unsigned status() const;
  std::string content_type() const;
  // The whole body as bytes; none when it cannot be read in time.
  asio::awaitable<std::optional<std::string>> read_body();

 private:
  struct State;
  explicit EasycardClient(std::unique_ptr<State> state);
  friend platform::Result<EasycardClient> build_easycard_client(asio::any_io_executor, std::chrono::milliseconds);
  std::unique_ptr<State> state_;
};

// Runs `work` (a coroutine of an HTTP client) on a strand of its own and
// waits for it: the client's socket and its time-out timer must never be
// touched from two worker threads at once. The result type must be
// default-constructible.
template <class Work>
auto run_on_own_strand(Work work) -> asio::awaitable<typename std::invoke_result_t<Work&>::value_type> {
  // Each co_await stands in a statement of its own: g++ 12 mishandles
  // temporaries of a full expression that suspends inside a call's arguments.
  const auto executor = co_await asio::this_coro::executor;
  auto result = co_await asio::co_spawn(asio::make_strand(executor), std::move(work), asio::use_awaitable);
  co_return result;
}

// Fails with kHttpClientErrorText when no socket can be had. Use it on a
// strand (run_on_own_strand).
platform::Result<EasycardClient> build_easycard_client(asio::any_io_executor executor,
                                                       std::chrono::milliseconds timeout);

// The path and query that carry a request: "#" and "&" escaped so that the
// request stays one query value, then encoded as a URL parser encodes a query.
std::string agent_request_target(std::string_view request);

// One exchange: claims the busy flag, sends, decodes and parses the reply,
// and releases the flag before the result is handed back (also when the task
// is abandoned midway). Every failure is one of the texts above, a status
// text "EASYCARD_HTTP_STATUS_{status}: EasyCardK HTTP 오류", or a parse error.
asio::awaitable<platform::Result<KiccResponse>> easycard_agent_request(AgentEndpoint endpoint, KiccRequest request,
                                                                       std::chrono::milliseconds timeout);

// The reply body as text: UTF-8 or UTF-16 when a byte-order mark says so,
// otherwise EUC-KR. Malformed bytes become U+FFFD and are reported once on
// standard error.
std::string decode_agent_reply(std::string_view body);

// "cb({'SUC':'00'})" to its fields.
platform::Result<KiccResponse> parse_kicc_jsonp(std::string_view text);

}  // namespace hardware::payment
