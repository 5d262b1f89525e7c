#pragma once
// A small WebDriver client for tests that drive the desktop program through
// WebKitWebDriver (Debian's webkit2gtk-driver): the driver starts the
// program with "--automation" and speaks the W3C WebDriver protocol on a
// loopback port. Needs a display (Xvfb in CI).

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "testkit/free_port.h"

namespace testkit {

class WebDriver {
 public:
  // Starts WebKitWebDriver on a free loopback port; `extra_env` joins the
  // environment that the driver, and so the program, gets.
  explicit WebDriver(const std::vector<std::pair<std::string, std::string>>& extra_env);
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // One request; answers the "value" of the reply. A WebDriver error throws
  // std::runtime_error with its error and message.
  nlohmann::json request(const std::string& method, const std::string& path,
                         const nlohmann::json& body = nullptr) const;

  unsigned short port() const { return port_; }

 private:
  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

// A session on the program at `binary`, started by the driver.
class WebDriverSession {
 public:
  WebDriverSession(const WebDriver& driver, const std::string& binary, const std::vector<std::string>& args = {});
  ~WebDriverSession();
  WebDriverSession(const WebDriverSession&) = delete;
  WebDriverSession& operator=(const WebDriverSession&) = delete;

  // Runs `body` (the body of an async function) in the current window and
  // answers {"ok": value} or {"err": String(thrown)} with "type": typeof thrown.
  nlohmann::json run(const std::string& body) const;

  // Waits until `condition` (a JavaScript expression) is true in the
  // current window; false after `seconds`.
  bool wait_for(const std::string& condition, double seconds = 10) const;

  std::string url() const;
  std::string current_window() const;
  std::vector<std::string> windows() const;
  void switch_to(const std::string& handle) const;
  std::string screenshot_png() const;  // the current window's page, PNG bytes
  nlohmann::json command(const std::string& method, const std::string& path,
                         const nlohmann::json& body = nullptr) const;  // under /session/{id}

 private:
  const WebDriver& driver_;
  std::string id_;
};

}  // namespace testkit
