#pragma once
// A stand-in for the card-approval agent on the loopback network, for tests:
// it records the raw request target of every GET and answers with scripted
// replies (JSONP in EUC-KR, UTF-8 or UTF-16 with a byte-order mark, any status,
// slowly, never, or only half). Requests that carry "REQ=" take the scripted
// replies in order; other GETs (the status probe) get the status page.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fake_agent {

struct Reply {
  enum class Behaviour {
    answer,               // the whole reply
    silent,               // reads the request and never answers
    stall_after_headers,  // sends the head, announces a body and sends none of it
    close,                // closes the connection without answering
  };
  Behaviour behaviour = Behaviour::answer;
  int status = 200;
  // The reply's fields, sent as callback({'NAME':'VALUE',...}) with the
  // request's callback name, in `encoding`; when empty, `body` is sent as is.
  std::vector<std::pair<std::string, std::string>> fields;
  std::string encoding = "euc-kr";  // "euc-kr", "utf-8", "utf-8-bom", "utf-16le-bom", "utf-16be-bom"
  std::string body;
  std::string content_type = "text/javascript";
  std::chrono::milliseconds delay{0};  // before anything is sent

  static Reply approve(std::vector<std::pair<std::string, std::string>> fields);
  // {"behaviour":"answer","status":200,"fields":{"SUC":"00"},"encoding":"utf-8",
  //  "body":"..","body_base64":"..","content_type":"..","delay_ms":0}
  static Reply from_json(const nlohmann::ordered_json& script);
};

// UTF-8 text in one of the encodings of Reply::encoding.
std::string encode_text(std::string_view utf8, std::string_view encoding);

class FakeAgent {
 public:
  // `port` 0 picks a free one. `refuse`: the port is held but nothing
  // listens, so every connection is refused.
  explicit FakeAgent(bool refuse = false, std::uint16_t port = 0);
  ~FakeAgent();
  FakeAgent(const FakeAgent&) = delete;
  FakeAgent& operator=(const FakeAgent&) = delete;

  std::uint16_t port() const;
  std::string url() const;  // "http://127.0.0.1:PORT/"

  void push(Reply reply);                  // the next reply to a request
  void drop_pushed_replies();              // forgets the pushed replies no request took
  void set_default_reply(Reply reply);     // when no pushed reply is left (at first: status 500)
  void set_status_page(Reply reply);       // GETs without REQ (at first: the agent's service text)
  // Every request's reply waits this long on top of its own delay (at first:
  // nothing): a slow agent.
  void set_reply_delay(std::chrono::milliseconds delay);
  // While held, a request's reply waits (after its delay) until released:
  // a payment that holds the agent for as long as a test needs.
  void hold_replies();
  void release_replies();

  // The raw request targets received so far, in order ("/?callback=kiosk_cb&REQ=...").
  std::vector<std::string> targets() const;
  // The request text of a target as the agent reads it: the REQ value, up to
  // the next "&", with its percent escapes decoded once.
  static std::string request_text(std::string_view target);
  // Waits until `count` requests have arrived.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const;
  // Called with each target as it arrives (before the reply).
  void on_request(std::function<void(const std::string&)> observer);

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

// An agent that hangs without accepting: it listens, but its queue of
// connections is full, so a new connection attempt waits instead of being
// accepted or refused.
class HungListener {
 public:
  HungListener();
  ~HungListener();
  HungListener(const HungListener&) = delete;
  HungListener& operator=(const HungListener&) = delete;

  // False when the system accepted every attempt to fill the queue.
  bool full() const;
  std::string url() const;  // "http://127.0.0.1:PORT/"

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace fake_agent
