/*
 * Describes to the record reader how JSON becomes the argument structs of the connect commands.
 * The structs hold the data; a RecordFields table for each of them pairs JSON keys with members,
 * and the reader follows that table to fill the struct from either an object or an array. Nested
 * records go through their own tables, while the access token, being a class around text, has a
 * value reader instead. Table order matters: it is the element order of the array form and the
 * order in which error texts list the keys.
 */
#pragma once
// The argument records of the Naver Pay connect commands. They are read
// strictly: a key that is not the record's is refused, every value must have
// its exact JSON type, and null is refused wherever a value is required.
// Their values are not examined here; the commands check what they use.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "commands/record_reader.h"

namespace npay {

// An administrator's access token: only checked, never stored, logged or
// echoed; its bytes are wiped when it is dropped.
class AccessToken {
 public:
  AccessToken() = default;
  explicit AccessToken(std::string text) : text_(std::move(text)) {}
  // Written out instead of defaulted because a short string keeps its characters inside the
  // object: moving it copies them, and the source could keep its own. With copying deleted as
  // well, PreviewInput can only be moved.
  AccessToken(AccessToken&& other) noexcept;
  AccessToken& operator=(AccessToken&& other) noexcept;
  AccessToken(const AccessToken&) = delete;
  AccessToken& operator=(const AccessToken&) = delete;
  ~AccessToken();

  // The reference is good only while the token lives. A std::string copied from it lies outside
  // the token's wiping.
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The store pairing of this POS.
struct Session {
  std::string storeId;
  std::string deviceOrderToken;
};

// A headquarters administrator's approval of an enrollment.
struct PreviewInput {
  AccessToken adminAccessToken;
  std::string adminAuthId;
  std::string reason;
};

// An enrollment preview, as the interface hands it back for confirmation.
struct Preview {
  std::string previewId;
  std::string operationId;
  std::string storeId;
  std::string deviceTokenId;
  std::string publicKey;
  // Text even when it looks like a number: "0" is read, a JSON 0 is refused with "expected a
  // string".
  std::string seq;
  std::string previousHead;
  std::string head;
  std::string approvedByAuthId;
  std::string reason;
  std::string requestHash;
  std::string expiresAt;
  bool canSubmit = false;
  std::string blockReason;
};

struct Confirmation {
  Preview preview;
  // Reading accepts false as readily as true, so a Confirmation that was read does not by itself
  // mean that consent was given.
  bool consent = false;
};

// A connect payment as the journal would record it.
struct Request {
  std::string type;
  std::string orderId;
  std::string paymentId;
  std::string paymentMethod;
  // Text here but an integer in Receipt: "100" is read and 100 is refused, and the other way round
  // there.
  std::string totalAmount;
  // Empty when the key is missing, when its value is null or when the array ended earlier;
  // afterwards these cases cannot be told apart.
  std::optional<std::string> approvalNo;
  std::optional<std::string> approvalDate;
  std::optional<std::string> transactionId;
};

struct Receipt {
  std::string provider;
  std::string orderId;
  std::string paymentId;
  std::string paymentMethod;
  std::uint64_t totalAmount = 0;
  std::string approvalNo;
  std::string approvalDate;
  std::string transactionId;
};

struct Operation {
  std::string provider;
  Request request;
  std::string state;
};

}  // namespace npay

namespace commands {

template <>
struct ValueReader<npay::AccessToken> {
  // Goes through the string reader, so a value of another type gets the same "expected a string"
  // text as an ordinary string field. The specialization must be declared before anything
  // instantiates the generic reader for this type.
  static npay::AccessToken read(const Json& v) { return npay::AccessToken(ValueReader<std::string>::read(v)); }
};

template <>
struct RecordFields<npay::Session> {
  // Goes into error texts, as in "expected struct Session", so changing it changes what callers
  // see.
  static constexpr std::string_view name = "Session";
  // Keys are matched with their case: "StoreId" counts as unknown, not as storeId.
  static constexpr auto unknown_keys = UnknownKeys::refused;
  // The array ["s","t"] fills storeId, then deviceOrderToken. When several required keys are
  // missing, the error names the first one in this order.
  static constexpr auto fields =
      std::make_tuple(field("storeId", &npay::Session::storeId, Presence::required),
                      field("deviceOrderToken", &npay::Session::deviceOrderToken, Presence::required));
};

template <>
struct RecordFields<npay::PreviewInput> {
  static constexpr std::string_view name = "PreviewInput";
  static constexpr auto unknown_keys = UnknownKeys::refused;
  static constexpr auto fields =
      std::make_tuple(field("adminAccessToken", &npay::PreviewInput::adminAccessToken, Presence::required),
                      field("adminAuthId", &npay::PreviewInput::adminAuthId, Presence::required),
                      field("reason", &npay::PreviewInput::reason, Presence::required));
};

template <>
struct RecordFields<npay::Preview> {
  using P = npay::Preview;
  static constexpr std::string_view name = "Preview";
  static constexpr auto unknown_keys = UnknownKeys::refused;
  // Nearly all members are strings, so two swapped entries would still compile and would silently
  // exchange values in the array form. Append or reorder entries only together with whoever sends
  // arrays.
  static constexpr auto fields = std::make_tuple(
      field("previewId", &P::previewId, Presence::required), field("operationId", &P::operationId, Presence::required),
      field("storeId", &P::storeId, Presence::required), field("deviceTokenId", &P::deviceTokenId, Presence::required),
      field("publicKey", &P::publicKey, Presence::required), field("seq", &P::seq, Presence::required),
      field("previousHead", &P::previousHead, Presence::required), field("head", &P::head, Presence::required),
      field("approvedByAuthId", &P::approvedByAuthId, Presence::required),
      field("reason", &P::reason, Presence::required), field("requestHash", &P::requestHash, Presence::required),
      field("expiresAt", &P::expiresAt, Presence::required), field("canSubmit", &P::canSubmit, Presence::required),
      field("blockReason", &P::blockReason, Presence::required));
};

template <>
struct RecordFields<npay::Confirmation> {
  static constexpr std::string_view name = "Confirmation";
  static constexpr auto unknown_keys = UnknownKeys::refused;
  // The preview is read through its own table, so it may be an array inside an object or the
  // reverse.
  static constexpr auto fields = std::make_tuple(field("preview", &npay::Confirmation::preview, Presence::required),
                                                 field("consent", &npay::Confirmation::consent, Presence::required));
};

// The last three may be absent or null, and an array may end before them.
template <>
struct RecordFields<npay::Request> {
  using R = npay::Request;
  static constexpr std::string_view name = "Request";
  static constexpr auto unknown_keys = UnknownKeys::refused;
  // The optional entries must stay last, because an array can only leave out its tail: five
  // elements are enough here, four fail with "invalid length 4, expected struct Request with 8
  // elements".
  static constexpr auto fields = std::make_tuple(
      field("type", &R::type, Presence::required), field("orderId", &R::orderId, Presence::required),
      field("paymentId", &R::paymentId, Presence::required),
      field("paymentMethod", &R::paymentMethod, Presence::required),
      field("totalAmount", &R::totalAmount, Presence::required),
      field("approvalNo", &R::approvalNo, Presence::optional_defaulted),
      field("approvalDate", &R::approvalDate, Presence::optional_defaulted),
      field("transactionId", &R::transactionId, Presence::optional_defaulted));
};

template <>
struct RecordFields<npay::Receipt> {
  using R = npay::Receipt;
  static constexpr std::string_view name = "Receipt";
  static constexpr auto unknown_keys = UnknownKeys::refused;
  // Same last three keys as Request, but required here: an array of seven elements is refused.
  static constexpr auto fields = std::make_tuple(
      field("provider", &R::provider, Presence::required), field("orderId", &R::orderId, Presence::required),
      field("paymentId", &R::paymentId, Presence::required),
      field("paymentMethod", &R::paymentMethod, Presence::required),
      field("totalAmount", &R::totalAmount, Presence::required),
      field("approvalNo", &R::approvalNo, Presence::required),
      field("approvalDate", &R::approvalDate, Presence::required),
      field("transactionId", &R::transactionId, Presence::required));
};

template <>
struct RecordFields<npay::Operation> {
  static constexpr std::string_view name = "Operation";
  static constexpr auto unknown_keys = UnknownKeys::refused;
  // An error inside the request comes out without any hint of the nesting: a request lacking its
  // type gives just "missing field `type`".
  static constexpr auto fields = std::make_tuple(field("provider", &npay::Operation::provider, Presence::required),
                                                 field("request", &npay::Operation::request, Presence::required),
                                                 field("state", &npay::Operation::state, Presence::required));
};

}  // namespace commands
