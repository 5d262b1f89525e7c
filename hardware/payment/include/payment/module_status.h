#pragma once
// Whether the card-approval agent is up and answering: two process checks and
// one short HTTP probe of the agent's base address. Independent of the
// payment exchange: no busy flag, no log line, so it may run during a payment.

#include <array>
#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "commands/record_reader.h"
#include "payment/agent.h"

namespace hardware::payment {

inline constexpr std::string_view kAgentServiceText = "Kicc Card Approval Service";

// What the check saw of the agent. Only an absent process or a refused
// connection says the agent is gone: one that is slow to accept or to answer
// may be in the middle of a payment, and stopping it would lose that payment.
enum class AgentProbe {
  absent,     // the agent's process does not run: nothing was asked
  refused,    // its port refused the connection
  timed_out,  // no connection accepted, or no reply, within the probe's time
  failed,     // no reply for another reason (a closed connection, no socket)
  answering,  // it replied, whatever the reply said
};

struct EasyCardStatus {
  bool easycard_running = false;
  bool card_reader_connected = false;
  std::string terminal_id;  // always empty
  std::string message;
  AgentProbe probe = AgentProbe::absent;
};

asio::awaitable<EasyCardStatus> check_payment_module(AgentEndpoint endpoint);

// The HTTP probe of an agent whose process runs; `reader_running` picks the
// wording of an answering agent's message.
asio::awaitable<EasyCardStatus> probe_payment_module(AgentEndpoint endpoint, bool reader_running);

// The probe's body as text: a byte-order mark first, then the charset of the
// Content-Type header, UTF-8 when it names none or one we do not read.
std::string decode_status_body(std::string_view body, std::string_view content_type);

}  // namespace hardware::payment

template <>
struct commands::ChoiceNames<hardware::payment::AgentProbe> {
  static constexpr std::array<std::string_view, 5> names = {"absent", "refused", "timed_out", "failed", "answering"};
};

template <>
struct commands::RecordFields<hardware::payment::EasyCardStatus> {
  using R = hardware::payment::EasyCardStatus;
  static constexpr std::string_view name = "EasyCardStatus";
  static constexpr auto fields =
      std::make_tuple(field("easycard_running", &R::easycard_running, Presence::required),
                      field("card_reader_connected", &R::card_reader_connected, Presence::required),
                      field("terminal_id", &R::terminal_id, Presence::required),
                      field("message", &R::message, Presence::required),
                      field("probe", &R::probe, Presence::required));
};
