/*
 * Runs a scripted HTTP server on the loopback address, with one background thread driving an
 * io_context. An accept loop starts a coroutine for each connection, which reads one request head,
 * takes a reply from the script, waits out its delay and any hold, and then answers, stalls or
 * closes. The test's thread changes the script and reads the recorded targets under one mutex
 * shared with the server's thread; the hold is an atomic flag plus a timer that is touched only on
 * the server's thread once that runs. The hung listener is separate and has no thread: its
 * constructor fills a listening queue that nobody accepts from.
 */
#include "fake_agent/fake_agent.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <atomic>
#include <list>

#include "cp949/cp949.h"

namespace fake_agent {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Rebuilds each code point from its UTF-8 bytes and writes it as one unit or a surrogate pair. No
// byte-order mark is added here; encode_text puts it in front.
std::string utf16(std::string_view utf8, bool big_endian) {
  std::string out;
  auto put = [&](char16_t unit) {
    const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length and the top bits. For EC 8A B9 the length is 3 and c starts
    // as 0x0C, then becomes 0x30A and finally 0xC2B9.
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    for (int k = 1; k < length && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    i += length;
    // Code points above the 16-bit range need two units. For U+1F600 the remainder is 0xF600,
    // which gives 0xD83D and 0xDE00.
    if (c >= 0x10000) {
      put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
  }
  return out;
}

// Collects six bits per character and emits a byte whenever eight are ready. "TWE=" gives "Ma":
// the three letters carry 18 bits, and the last two are dropped.
std::string decode_base64(std::string_view text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const auto at = alphabet.find(c);
    // Characters outside the alphabet are skipped, so padding and line breaks need no handling of
    // their own.
    if (at == std::string::npos) continue;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

std::string reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// The value of one query parameter of a raw target, as it stands.
std::string query_value(std::string_view target, std::string_view name) {
  const auto query = target.find('?');
  if (query == std::string_view::npos) return "";
  std::string_view rest = target.substr(query + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    // The "=" must follow the name directly, so "callback2=x" is not taken for "callback". The
    // first match wins.
    if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return "";
}

// With fields, builds the JSONP call and encodes it. Without them the body goes out untouched,
// because from_json has already encoded it. When the request names no callback, "cb" is used.
std::string reply_body(const Reply& reply, std::string_view callback) {
  if (reply.fields.empty()) return reply.body;
  std::string text = std::string(callback.empty() ? "cb" : callback) + "({";
  bool first = true;
  for (const auto& [name, value] : reply.fields) {
    if (!first) text += ',';
    first = false;
    text += "'" + name + "':'" + value + "'";
  }
  text += "})";
  return encode_text(text, reply.encoding);
}

}  // namespace

std::string encode_text(std::string_view utf8, std::string_view encoding) {
  if (encoding == "utf-8") return std::string(utf8);
  if (encoding == "utf-8-bom") return "\xEF\xBB\xBF" + std::string(utf8);
  if (encoding == "utf-16le-bom") return "\xFF\xFE" + utf16(utf8, false);
  if (encoding == "utf-16be-bom") return "\xFE\xFF" + utf16(utf8, true);
  // Every other name, "euc-kr" among them, ends here. CP949 is a superset of EUC-KR.
  return cp949::encode(utf8);
}

Reply Reply::approve(std::vector<std::pair<std::string, std::string>> fields) {
  Reply reply;
  reply.fields = std::move(fields);
  return reply;
}

// Keys missing from the script keep the same defaults as a plain Reply, and an unknown behaviour
// counts as "answer". A value of the wrong JSON type throws.
Reply Reply::from_json(const nlohmann::ordered_json& script) {
  Reply reply;
  const std::string behaviour = script.value("behaviour", "answer");
  if (behaviour == "silent") reply.behaviour = Behaviour::silent;
  if (behaviour == "stall_after_headers") reply.behaviour = Behaviour::stall_after_headers;
  if (behaviour == "close") reply.behaviour = Behaviour::close;
  reply.status = script.value("status", 200);
  if (script.contains("fields")) {
    // The ordered JSON type keeps the order of the script, so the fields are sent in the order
    // they were written.
    for (const auto& [name, value] : script["fields"].items()) reply.fields.emplace_back(name, value.get<std::string>());
  }
  reply.encoding = script.value("encoding", "euc-kr");
  // The encoding has to be read before this line, since a text body is encoded with it here. A
  // base64 body takes precedence and is left as raw bytes, which lets a script send malformed
  // text.
  reply.body = script.contains("body_base64") ? decode_base64(script["body_base64"].get<std::string>())
                                              : encode_text(script.value("body", ""), reply.encoding);
  reply.content_type = script.value("content_type", "text/javascript");
  reply.delay = std::chrono::milliseconds(script.value("delay_ms", 0));
  return reply;
}

// The mutex guards the targets, the replies, the observer and the reply delay. The io_context is
// declared first so that it is destroyed last, after the acceptor and the timer that use it.
struct FakeAgent::Server {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<std::string> targets;
  std::deque<Reply> replies;
  Reply default_reply;
  Reply status_page;
  std::function<void(const std::string&)> observer;
  // Replies to requests wait on the gate while `held`; it never expires, a
  // release cancels the waits (on the server's thread).
  asio::steady_timer gate{io, asio::steady_timer::time_point::max()};
  // Atomic because the test's thread sets it while the server's thread reads it without the mutex.
  std::atomic<bool> held{false};
  std::chrono::milliseconds reply_delay{0};

  Server() {
    default_reply.status = 500;
    default_reply.body = "no scripted reply";
    status_page.body = "Kicc Card Approval Service";
    status_page.content_type = "text/html";
  }

  // Records the target and chooses its reply under one lock, so scripted replies are handed out in
  // the order in which targets are recorded. The observer runs on the server's thread with the
  // mutex held, so it must not call members that lock it, such as push or targets.
  Reply take_reply(const std::string& target) {
    std::lock_guard lock(mutex);
    targets.push_back(target);
    // A waiter cannot proceed until the lock is released, by which time the reply has been chosen.
    // A reply pushed after wait_for_requests returns therefore cannot go to a request it counted.
    arrived.notify_all();
    if (observer) observer(target);
    if (target.find("REQ=") == std::string::npos) return status_page;
    Reply reply = default_reply;
    if (!replies.empty()) {
      reply = std::move(replies.front());
      replies.pop_front();
    }
    // The extra delay is fixed at this point; a later set_reply_delay affects only requests that
    // come afterwards.
    reply.delay += reply_delay;
    return reply;
  }

  // Handles a single request per connection. The coroutine owns the socket, so each return closes
  // the connection.
  asio::awaitable<void> serve(tcp::socket socket) {
    boost::system::error_code ec;
    asio::streambuf request;
    co_await asio::async_read_until(socket, request, "\r\n\r\n", asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    std::string head(asio::buffers_begin(request.data()), asio::buffers_end(request.data()));
    // In "GET /?a=1 HTTP/1.1" the target is what lies between the first two blanks, kept
    // undecoded.
    const auto first_blank = head.find(' ');
    const auto second_blank = head.find(' ', first_blank + 1);
    const std::string target = head.substr(first_blank + 1, second_blank - first_blank - 1);
    const Reply reply = take_reply(target);

    if (reply.delay.count() > 0) {
      asio::steady_timer timer(socket.get_executor(), reply.delay);
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    // The flag is checked again after each wake-up, because replies may be held anew before this
    // coroutine runs. Status probes pass straight through.
    while (held && target.find("REQ=") != std::string::npos) {
      co_await gate.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      // Cancelling the gate reports an error. Left in ec, it would end the final read loop at once
      // and drop a silent connection that should stay open.
      ec.clear();
    }
    if (reply.behaviour == Reply::Behaviour::close) co_return;
    std::string out;
    if (reply.behaviour != Reply::Behaviour::silent) {
      const std::string body = reply_body(reply, query_value(target, "callback"));
      out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_phrase(reply.status) + "\r\n";
      out += "Content-Type: " + reply.content_type + "\r\n";
      if (reply.behaviour == Reply::Behaviour::stall_after_headers) {
        // Announces 100 bytes more than the body has, so the client waits for data even when the
        // body is empty.
        out += "Content-Length: " + std::to_string(body.size() + 100) + "\r\n\r\n";
      } else if (reply.status == 204) {
        // A 204 response carries no body, so it gets no Content-Length either.
        out += "Connection: close\r\n\r\n";
      } else {
        out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      }
    }
    if (!out.empty()) co_await asio::async_write(socket, asio::buffer(out), asio::redirect_error(asio::use_awaitable, ec));
    if (reply.behaviour == Reply::Behaviour::answer) co_return;
    // Hold the connection until the client gives up.
    char sink[256];
    while (!ec) co_await socket.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
  }

  // Every connection gets its own coroutine on the same thread, so a delayed or held reply does
  // not keep others from being accepted and served.
  asio::awaitable<void> accept_loop() {
    for (;;) {
      boost::system::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

// The acceptor is set up before the thread starts, so the port is known and connections can queue
// as soon as the constructor returns. When refusing, the port is bound without listening, and the
// thread ends at once for lack of work.
FakeAgent::FakeAgent(bool refuse, std::uint16_t port) : server_(std::make_unique<Server>()) {
  Server& s = *server_;
  s.acceptor.open(tcp::v4());
  s.acceptor.set_option(tcp::acceptor::reuse_address(true));
  s.acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  if (!refuse) {
    s.acceptor.listen();
    asio::co_spawn(s.io, s.accept_loop(), asio::detached);
  }
  s.thread = std::thread([&s] { s.io.run(); });
}

// The thread must be joined before the server is destroyed, because it runs on that object's
// members. Stopping the context makes run return even while connections are still held.
FakeAgent::~FakeAgent() {
  server_->io.stop();
  server_->thread.join();
}

std::uint16_t FakeAgent::port() const { return server_->acceptor.local_endpoint().port(); }

std::string FakeAgent::url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }

void FakeAgent::push(Reply reply) {
  std::lock_guard lock(server_->mutex);
  server_->replies.push_back(std::move(reply));
}

void FakeAgent::drop_pushed_replies() {
  std::lock_guard lock(server_->mutex);
  server_->replies.clear();
}

void FakeAgent::set_default_reply(Reply reply) {
  std::lock_guard lock(server_->mutex);
  server_->default_reply = std::move(reply);
}

void FakeAgent::set_status_page(Reply reply) {
  std::lock_guard lock(server_->mutex);
  server_->status_page = std::move(reply);
}

void FakeAgent::set_reply_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(server_->mutex);
  server_->reply_delay = delay;
}

void FakeAgent::hold_replies() { server_->held = true; }

// The timer is not safe to use from two threads, so the cancel is posted to the server's thread.
void FakeAgent::release_replies() {
  // Cleared before the cancel is posted: a coroutine woken while the flag was still set would go
  // back to waiting, with no further cancel to wake it.
  server_->held = false;
  asio::post(server_->io, [this] { server_->gate.cancel(); });
}

// Decodes one level only: "%5E" becomes "^", while "%255E" becomes "%5E". An incomplete or invalid
// escape is kept as it stands.
std::string FakeAgent::request_text(std::string_view target) {
  const auto at = target.find("REQ=");
  if (at == std::string_view::npos) return "";
  const auto end = target.find('&', at);
  const std::string_view value = target.substr(at + 4, end == std::string_view::npos ? end : end - (at + 4));
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const int high = value[i] == '%' && i + 2 < value.size() ? hex(value[i + 1]) : -1;
    const int low = high >= 0 ? hex(value[i + 2]) : -1;
    if (low >= 0) {
      text += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      text += value[i];
    }
  }
  return text;
}

std::vector<std::string> FakeAgent::targets() const {
  std::lock_guard lock(server_->mutex);
  return server_->targets;
}

// The count covers all requests since the start, including those that arrived before the call.
// False means the limit passed first.
bool FakeAgent::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(server_->mutex);
  return server_->arrived.wait_for(lock, limit, [&] { return server_->targets.size() >= count; });
}

void FakeAgent::on_request(std::function<void(const std::string&)> observer) {
  std::lock_guard lock(server_->mutex);
  server_->observer = std::move(observer);
}

struct HungListener::State {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  // A list keeps each socket in place while later ones are added, which a vector would not do when
  // it grows.
  std::list<tcp::socket> fillers;
  std::size_t answered = 0;
  bool full = false;
};

// Nobody ever accepts, so the system completes connections only until its queue is full. The real
// queue may be longer than the requested 1, hence up to 64 attempts.
HungListener::HungListener() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.acceptor.open(tcp::v4());
  s.acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  s.acceptor.listen(1);
  // Each attempt is given a moment to be accepted by the system; the first
  // that is still waiting then shows the queue is full.
  for (int i = 0; i < 64 && !s.full; ++i) {
    auto& socket = s.fillers.emplace_back(s.io);
    socket.async_connect(s.acceptor.local_endpoint(), [&s](boost::system::error_code) { ++s.answered; });
    // A context that ran out of work stays stopped, and run_for would return at once without this.
    s.io.restart();
    s.io.run_for(std::chrono::milliseconds(200));
    // An attempt that succeeds or fails counts as answered. If two of three have finished, 2 < 3
    // shows that the third is still waiting.
    s.full = s.answered < s.fillers.size();
  }
}

HungListener::~HungListener() = default;

bool HungListener::full() const { return state_->full; }

std::string HungListener::url() const {
  return "http://127.0.0.1:" + std::to_string(state_->acceptor.local_endpoint().port()) + "/";
}

}  // namespace fake_agent
