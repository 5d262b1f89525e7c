/*
 * Turns the protected attempt file into a checked Attempt, nothing, or one fixed error.
 * read_enrollment_attempt runs the steps in order: a bounded read, dpapi_transform to recover the
 * plain text, parse_attempt to decode it, and is_valid to hold the values against each other.
 * Decoding passes over the text twice, first to find repeated member names and then to build the
 * document. Only an absent file yields no attempt; once something stands under that name, a
 * failure at any step becomes the same error.
 */
#include "enrollment_attempt.h"

#include <set>
#include <vector>

#include "commands/record_reader.h"
#include "platform/files.h"
#include "platform/text.h"

namespace commands {

// The order of these fields is also that of the array form, [version, enrollment_request,
// request_hash, session_binding], so moving one changes which documents are accepted.
template <>
struct RecordFields<npay::RecoveryCandidateV2> {
  using R = npay::RecoveryCandidateV2;
  static constexpr std::string_view name = "RecoveryCandidateV2";
  static constexpr auto unknown_keys = UnknownKeys::refused;
  static constexpr auto fields = std::make_tuple(
      field("version", &R::version, Presence::required),
      field("enrollment_request", &R::enrollment_request, Presence::required),
      field("request_hash", &R::request_hash, Presence::required),
      field("session_binding", &R::session_binding, Presence::required));
};

// In the array form this order reads [recovery, version, operationId, requestHash], which is why
// starts_checked_container looks for the candidate at index 0. The optional recovery may be absent
// or null.
template <>
struct RecordFields<npay::Attempt> {
  using A = npay::Attempt;
  static constexpr std::string_view name = "Attempt";
  static constexpr auto unknown_keys = UnknownKeys::refused;
  static constexpr auto fields = std::make_tuple(field("recovery", &A::recovery, Presence::optional),
                                                 field("version", &A::version, Presence::required),
                                                 field("operationId", &A::operationId, Presence::required),
                                                 field("requestHash", &A::requestHash, Presence::required));
};

}  // namespace commands

namespace npay {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxProtectedBytes = 16777216;

// A streaming pass over the document that finds a member named twice in the
// attempt or in its recovery candidate; a parsed JSON object would silently
// keep only the last of them.
class RepeatedMemberFinder : public nlohmann::json_sax<json> {
 public:
  bool found() const { return found_; }

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  // insert reports false for a name already in the set, so {"version":1,"version":1} is caught at
  // its second key. Parsing goes on after a repeat; parse_attempt asks found() at the end.
  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    if (frame.checked && !frame.keys.insert(name).second) found_ = true;
    frame.key = name;
    return true;
  }
  // Returning false makes sax_parse fail, so malformed text is refused before the second parse.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Frame {
    bool object;
    bool checked;
    std::set<std::string> keys;
    std::string key;
    std::size_t index = 0;
  };

  // The attempt is the document; its recovery candidate is the member
  // "recovery" of the object form or the first element of the array form.
  bool starts_checked_container() const {
    // Depth decides: with no open frame this is the attempt itself, with one it may be the
    // candidate, and anything deeper, such as enrollment_request, goes unchecked.
    if (frames_.empty()) return true;
    if (frames_.size() != 1) return false;
    const Frame& attempt = frames_.front();
    return attempt.object ? attempt.key == "recovery" : attempt.index == 0;
  }
  bool value() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
    return true;
  }
  bool open(bool object) {
    const bool checked = starts_checked_container();
    // Must follow the check above, because it moves the parent array's index on. In
    // [[9,...],2,...] the inner array is judged at index 0, and only then does the index become 1.
    value();
    frames_.push_back({object, checked, {}, {}, 0});
    return true;
  }
  bool close() {
    frames_.pop_back();
    return true;
  }

  std::vector<Frame> frames_;
  bool found_ = false;
};

std::optional<Attempt> parse_attempt(std::string_view plain) {
  // The JSON reader would skip a byte order mark, which is no part of a
  // JSON document.
  if (plain.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  RepeatedMemberFinder finder;
  if (!json::sax_parse(plain, &finder) || finder.found()) return std::nullopt;
  const json document = json::parse(plain, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return std::nullopt;
  try {
    return commands::read_record<Attempt>(document);
  } catch (const commands::DecodeError&) {
    return std::nullopt;
  }
}

// Version 1 must come without a recovery candidate and version 2 with one that agrees with the
// attempt. The candidate's own version and session_binding are not judged here. The hash length
// counts bytes, not characters.
bool is_valid(const Attempt& attempt) {
  if (attempt.recovery && !attempt.recovery->enrollment_request.is_object()) return false;
  if (attempt.version != 1 && attempt.version != 2) return false;
  if (attempt.version == 1 && attempt.recovery) return false;
  if (attempt.version == 2 && (!attempt.recovery || recovery_mismatch(attempt))) return false;
  return is_canonical_uuid(attempt.operationId) && attempt.requestHash.size() == 64;
}

platform::Error uncertain() { return platform::Error{std::string(kEnrollmentUncertain)}; }

}  // namespace

bool is_canonical_uuid(std::string_view text) { return platform::is_uuid_form(text, platform::HexCase::lower); }

// The candidate must be present, since it is dereferenced unchecked; is_valid tests for it first.
// A missing operation_id counts as a mismatch.
bool recovery_mismatch(const Attempt& attempt) {
  const RecoveryCandidateV2& recovery = *attempt.recovery;
  if (recovery.request_hash != attempt.requestHash) return true;
  const auto id = recovery.enrollment_request.find("operation_id");
  if (id == recovery.enrollment_request.end()) return true;
  // get_ref throws on a value of another type, so a number such as 7 has to be turned away first.
  if (!id->is_string()) return true;
  return id->get_ref<const std::string&>() != attempt.operationId;
}

platform::Result<platform::SecretBytes> dpapi_transform(std::span<const std::uint8_t> blob, std::string_view entropy) {
  if (blob.empty() || blob.size() > kMaxProtectedBytes) return platform::error("protected data of this size is refused");
  return platform::unprotect_for_current_user(blob, entropy);
}

platform::Result<std::optional<Attempt>> read_enrollment_attempt(const std::filesystem::path& app_data_dir) {
  auto file = platform::InputFile::open_if_exists(app_data_dir / kEnrollmentAttemptFileName);
  if (!file) return uncertain();
  if (!*file) return std::optional<Attempt>();
  // One byte beyond the limit tells a file that is too long without reading it all.
  auto bytes = (*file)->read_up_to(kMaxAttemptFileBytes + 1);
  // An empty file is refused rather than taken as no attempt, because its existence alone leaves
  // the enrollment uncertain.
  if (!bytes || bytes->empty() || bytes->size() > kMaxAttemptFileBytes) return uncertain();

  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  auto plain = dpapi_transform({data, bytes->size()}, kEnrollmentAttemptEntropy);
  if (!plain) return uncertain();
  // `plain` wipes the plain text when it goes out of scope, on every path.
  std::optional<Attempt> attempt = parse_attempt(plain->text());
  if (!attempt || !is_valid(*attempt)) return uncertain();
  return attempt;
}

}  // namespace npay
