/*
 * Starts WebKitWebDriver as a child process and talks to it in JSON over plain HTTP on loopback.
 * Requests from a driver or a session end in http_request, which opens a new connection for each
 * one and returns the reply's "value" or throws. A session holds a reference to its driver and
 * puts its own id before its paths, so the driver must outlive it. Scripts pass through run, which
 * wraps them for the asynchronous endpoint, and wait_for polls through run.
 */
#include "webdriver.h"

#include <glib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testkit {

namespace beast = boost::beast;
namespace http = beast::http;
using boost::asio::ip::tcp;
using nlohmann::json;

namespace {

json http_request(unsigned short port, const std::string& method, const std::string& path, const json& body) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  // A program that never comes up must not hang the test run.
  timeval limit{90, 0};
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  http::request<http::string_body> request(http::string_to_verb(method), path, 11);
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/json");
  // A POST without a body still sends "{}", as the protocol wants a JSON object there; a GET or
  // DELETE without one sends nothing.
  if (!body.is_null() || method == "POST") request.body() = body.is_null() ? "{}" : body.dump();
  // Sets Content-Length from the body, so it must come after the body is filled in.
  request.prepare_payload();
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  // The reply is complete by now, so a failed shutdown changes nothing.
  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  // With exceptions off, bad JSON gives a discarded value, and the error can then quote the text
  // received.
  json reply = json::parse(response.body(), nullptr, false);
  if (reply.is_discarded()) throw std::runtime_error("webdriver: not JSON: " + response.body());
  const json value = reply.value("value", json());
  // The key "error" marks a WebDriver failure. A script's own exception comes back from run under
  // "err" and so passes through here as a normal value.
  if (response.result_int() >= 400 || (value.is_object() && value.contains("error"))) {
    throw std::runtime_error("webdriver " + method + " " + path + ": " + value.value("error", std::string()) + ": " +
                             value.value("message", std::string()));
  }
  return value;
}

}  // namespace

WebDriver::WebDriver(const std::vector<std::pair<std::string, std::string>>& extra_env) : port_(free_port()) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : extra_env) env.push_back(name + "=" + value);
  // The pointers are taken only once env is complete: a later push_back could move the strings and
  // leave them dangling.
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = "WebKitWebDriver";
  std::string port_flag = "--port=" + std::to_string(port_);
  char* argv[] = {program.data(), port_flag.data(), nullptr};
  if (posix_spawnp(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
    throw std::runtime_error("WebKitWebDriver cannot start");
  }
  // Until the driver listens, connections are refused and each try throws at once; a hundred tries
  // with 100 ms between them allow about ten seconds.
  for (int attempt = 0; attempt < 100; ++attempt) {
    try {
      request("GET", "/status");
      return;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  throw std::runtime_error("WebKitWebDriver does not answer");
}

WebDriver::~WebDriver() {
  // kill with a pid of -1, the initial value, would signal every process this user may signal. The
  // wait then reaps the child and lasts until it has ended.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

json WebDriver::request(const std::string& method, const std::string& path, const json& body) const {
  return http_request(port_, method, path, body);
}

WebDriverSession::WebDriverSession(const WebDriver& driver, const std::string& binary,
                                   const std::vector<std::string>& args)
    : driver_(driver) {
  std::vector<std::string> all_args{"--automation"};
  all_args.insert(all_args.end(), args.begin(), args.end());
  const json capabilities = {
      {"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", all_args}}}}}}}};
  // at() throws when the reply has no session id, so a constructed session has one.
  id_ = driver_.request("POST", "/session", capabilities).at("sessionId").get<std::string>();
}

WebDriverSession::~WebDriverSession() {
  try {
    driver_.request("DELETE", "/session/" + id_);
  } catch (const std::exception&) {
    // The program may have ended already.
  }
}

json WebDriverSession::command(const std::string& method, const std::string& path, const json& body) const {
  return driver_.request(method, "/session/" + id_ + path, body);
}

// The text is pasted in as a function body, so it needs a return to give a value: "return 1 + 1;"
// answers {"ok": 2}. The endpoint passes its callback as the last argument. An undefined result is
// turned into null because JSON would drop the key.
json WebDriverSession::run(const std::string& body) const {
  const std::string script =
      "const done = arguments[arguments.length - 1];"
      "(async () => {" + body + "})().then("
      "  (value) => done({ ok: value === undefined ? null : value }),"
      "  (error) => done({ err: String(error instanceof Error ? error.message : error), type: typeof error }));";
  return command("POST", "/execute/async", {{"script", script}, {"args", json::array()}});
}

bool WebDriverSession::wait_for(const std::string& condition, double seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // A condition that throws yields "err" and no "ok", which counts as not yet true, so an
    // expression may touch objects that do not exist yet. A WebDriver error still leaves as an
    // exception.
    if (run("return !!(" + condition + ");").value("ok", json()) == json(true)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string WebDriverSession::url() const { return command("GET", "/url").get<std::string>(); }
std::string WebDriverSession::current_window() const { return command("GET", "/window").get<std::string>(); }
std::vector<std::string> WebDriverSession::windows() const {
  return command("GET", "/window/handles").get<std::vector<std::string>>();
}
void WebDriverSession::switch_to(const std::string& handle) const {
  command("POST", "/window", {{"handle", handle}});
}

std::string WebDriverSession::screenshot_png() const {
  const std::string encoded = command("GET", "/screenshot").get<std::string>();
  gsize size = 0;
  // PNG data contains zero bytes, so the string is built from the decoded size and not up to a
  // terminator.
  guchar* bytes = g_base64_decode(encoded.c_str(), &size);
  std::string png(reinterpret_cast<const char*>(bytes), size);
  g_free(bytes);
  return png;
}

}  // namespace testkit
