#pragma once
// One command call as the shell hands it over, and its answer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace commands {

class Application;

// A JSON value (the web interface always sends an object of camelCase keys)
// or raw bytes.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// Success carries the JSON text of the value; failure an error text that the
// web interface receives as the rejection string.
class Answer {
 public:
  Answer() = default;  // null
  static Answer success_json_text(std::string json_text) { return Answer(true, std::move(json_text)); }
  static Answer success(const nlohmann::json& value);
  static Answer success(const nlohmann::ordered_json& value);
  static Answer null() { return Answer(true, "null"); }
  static Answer failure(std::string text) { return Answer(false, std::move(text)); }

  bool ok() const { return ok_; }
  // The JSON text on success, the error text on failure.
  const std::string& text() const { return text_; }

 private:
  Answer(bool ok, std::string text) : ok_(ok), text_(std::move(text)) {}
  bool ok_ = true;
  std::string text_ = "null";
};

// Takes exactly one answer; later answers are dropped.
class Reply {
 public:
  explicit Reply(std::function<void(Answer)> deliver)
      : state_(std::make_shared<State>(std::move(deliver))) {}
  void operator()(Answer answer) const {
    if (!state_->answered.exchange(true)) state_->deliver(std::move(answer));
  }
  bool answered() const { return state_->answered; }

 private:
  struct State {
    explicit State(std::function<void(Answer)> d) : deliver(std::move(d)) {}
    std::function<void(Answer)> deliver;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

struct Window {
  std::string label;  // "main" or "customer-display"
  bool own_webview = true;  // false when the calling webview bears another label
};

struct Call {
  std::string name;
  Payload payload;
  Application* app = nullptr;
  std::optional<Window> window;
  Reply reply;
};

}  // namespace commands
