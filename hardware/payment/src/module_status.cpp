#include "payment/module_status.h"

#include <array>
#include <boost/asio/this_coro.hpp>
#include <chrono>

#include "cp949/cp949.h"
#include "payment/process_control.h"
#include "platform/text.h"

namespace hardware::payment {
namespace {

constexpr std::chrono::milliseconds kProbeTimeout{2500};

// The charset parameter of a Content-Type value, lower-cased and unquoted.
std::string charset_of(std::string_view content_type) {
  const std::string lower = platform::ascii_lower(content_type);
  const auto at = lower.find("charset=");
  if (at == std::string::npos) return "";
  std::string value = lower.substr(at + 8);
  value = value.substr(0, value.find(';'));
  value = platform::trim_unicode_space(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

template <std::size_t N>
bool is_label(const std::array<std::string_view, N>& labels, std::string_view label) {
  for (const auto l : labels) {
    if (l == label) return true;
  }
  return false;
}

// Encoding labels of the WHATWG Encoding Standard. Only whether the ASCII
// service text appears is read from the body. The single-byte encodings keep
// ASCII bytes as they are, so they read like UTF-8 here; of the multi-byte
// ones only Korean is read as such: the Japanese and Chinese ones differ from
// UTF-8 only where a lead byte or an escape stands right before the text,
// which a Korean agent's page does not hold.
constexpr std::array<std::string_view, 10> kEucKrLabels = {
    "cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989",
    "ksc5601", "ksc_5601", "windows-949"};
constexpr std::array<std::string_view, 7> kUtf16LeLabels = {"csunicode", "iso-10646-ucs-2", "ucs-2",   "unicode",
                                                            "unicodefeff", "utf-16",        "utf-16le"};
constexpr std::array<std::string_view, 2> kUtf16BeLabels = {"unicodefffe", "utf-16be"};
constexpr std::array<std::string_view, 6> kReplacementLabels = {"csiso2022kr", "hz-gb-2312", "iso-2022-cn",
                                                                "iso-2022-cn-ext", "iso-2022-kr", "replacement"};

}  // namespace

std::string decode_status_body(std::string_view body, std::string_view content_type) {
  if (body.starts_with("\xEF\xBB\xBF")) return platform::decode_utf8_lossy(body.substr(3));
  if (body.starts_with("\xFF\xFE")) return platform::decode_utf16_lossy(body.substr(2), false);
  if (body.starts_with("\xFE\xFF")) return platform::decode_utf16_lossy(body.substr(2), true);
  const std::string charset = charset_of(content_type);
  if (is_label(kEucKrLabels, charset)) return cp949::decode(body);
  if (is_label(kUtf16LeLabels, charset)) return platform::decode_utf16_lossy(body, false);
  if (is_label(kUtf16BeLabels, charset)) return platform::decode_utf16_lossy(body, true);
  if (is_label(kReplacementLabels, charset)) return body.empty() ? "" : "\xEF\xBF\xBD";
  return platform::decode_utf8_lossy(body);
}

namespace {

// The probe's answer when no reply came.
EasyCardStatus without_reply(AgentProbe probe, std::string message) {
  EasyCardStatus status;
  status.probe = probe;
  status.message = std::move(message);
  return status;
}

// The probe of a running agent, on the strand of its client.
asio::awaitable<EasyCardStatus> probe_on_strand(AgentEndpoint endpoint, bool reader_running) {
  const auto executor = co_await asio::this_coro::executor;
  auto client = build_easycard_client(executor, kProbeTimeout);
  if (!client) co_return without_reply(AgentProbe::failed, client.error());
  if (const auto failure = co_await client->send_get(endpoint, "/")) {
    switch (*failure) {
      case SendFailure::connect: co_return without_reply(AgentProbe::refused, map_easycard_send_error(*failure));
      // A connection not accepted in time is a time-out before the reply.
      case SendFailure::connect_timeout:
      case SendFailure::timeout:
        co_return without_reply(AgentProbe::timed_out, map_easycard_send_error(SendFailure::timeout));
      case SendFailure::other: break;
    }
    co_return without_reply(AgentProbe::failed, map_easycard_send_error(*failure));
  }
  EasyCardStatus status;
  status.probe = AgentProbe::answering;
  status.easycard_running = true;
  const auto body = co_await client->read_body();
  const bool answers =
      body && decode_status_body(*body, client->content_type()).find(kAgentServiceText) != std::string::npos;
  if (!answers) {
    status.message = "EasyCardK 응답이 예상과 다릅니다";
    co_return status;
  }
  status.card_reader_connected = true;
  status.message =
      reader_running ? "EasyCardK 정상 동작 중 (EzMSR 실행 중 — 결제 요청은 진행)" : "EasyCardK 정상 동작 중";
  co_return status;
}

}  // namespace

asio::awaitable<EasyCardStatus> probe_payment_module(AgentEndpoint endpoint, bool reader_running) {
  auto probe = [endpoint, reader_running] { return probe_on_strand(endpoint, reader_running); };
  auto status = co_await run_on_own_strand(std::move(probe));
  co_return status;
}

asio::awaitable<EasyCardStatus> check_payment_module(AgentEndpoint endpoint) {
  const bool agent_running = is_kicc_process_running(kAgentImage);
  const bool reader_running = is_kicc_process_running(kCardReaderImage);
  if (!agent_running) co_return without_reply(AgentProbe::absent, "EzCardCA가 실행되지 않았습니다.");
  auto status = co_await probe_payment_module(endpoint, reader_running);
  co_return status;
}

}  // namespace hardware::payment
