/*
 * Appends one JSON line for each logged card event to a file in the application's data directory,
 * with sensitive members removed or masked. append_kicc_log picks the time, has kicc_log_line
 * build the line, then creates the directory, appends and syncs. Inside kicc_log_line the order
 * counts: the diagnostics are drawn from raw_response before the redaction deletes it. A failure
 * on the way to the file is reported on standard error and not returned, so the caller does not
 * learn of it.
 */
#include "payment/kicc_log.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"

namespace hardware::kicc_log {
namespace {

using nlohmann::json;

// Compared with the whole key in lower case, so entries in both lists have to be written in lower
// case.
constexpr std::array<std::string_view, 5> kRemovedKeys = {"raw_response", "vendor_raw", "vendorraw", "rawtext",
                                                          "payload"};
constexpr std::array<std::string_view, 14> kMaskedKeys = {
    "card_no",    "cardno", "approval_no",      "approvalno",         "transaction_id",
    "transactionid", "identifier", "coupon_num", "original_auth_code", "brand_auth_code",
    "rdata",      "barcode_data", "rs08", "rs09"};

constexpr std::size_t kDiagnosticTextLength = 128;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (const auto k : keys) {
    if (k == key) return true;
  }
  return false;
}

// Keeps the length and the last four characters, so that entries can still be matched: "30871925"
// becomes "[REDACTED:length=8:suffix=1925]". A value that is no string gives nothing away, not
// even its type.
json masked(const json& value) {
  if (!value.is_string()) return "[REDACTED]";
  const auto& text = value.get_ref<const std::string&>();
  return "[REDACTED:length=" + std::to_string(platform::count_characters(text)) +
         ":suffix=" + platform::last_characters(text, 4) + "]";
}

// The pointer refers into the object and holds only while that member is unchanged. A missing
// member and one of another type look the same to the caller.
const std::string* string_member(const json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

json diagnostic_text(const json& raw_response, std::string_view key) {
  const std::string* value = string_member(raw_response, key);
  if (!value) return "";
  // Trimmed before the cut, so that blanks in front do not use up the length allowed.
  const std::string trimmed = platform::trim_unicode_space(*value);
  return platform::first_characters(trimmed, kDiagnosticTextLength);
}

json response_diagnostics(const json& raw_response) {
  json out = json::object();
  const std::pair<const char*, const char*> text_fields[] = {
      {"suc", "SUC"},   {"rs02", "RS02"}, {"rs03", "RS03"}, {"rs04", "RS04"}, {"rq01", "RQ01"},
      {"rq02", "RQ02"}, {"rq03", "RQ03"}, {"rq07", "RQ07"}, {"rs21", "RS21"}};
  for (const auto& [name, source] : text_fields) out[name] = diagnostic_text(raw_response, source);
  out["rs07"] = mask_presence_length(raw_response, "RS07");
  out["rs08"] = mask_presence_length(raw_response, "RS08");
  out["rs09"] = mask_presence_length(raw_response, "RS09");
  return out;
}

void report(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

}  // namespace

// Walks arrays and nested objects in place. A listed key is handled as a whole, with no descent
// into its value: an object under a masked key becomes plain "[REDACTED]".
void redact_sensitive_keys(json& value) {
  if (value.is_array()) {
    for (auto& element : value) redact_sensitive_keys(element);
    return;
  }
  if (!value.is_object()) return;
  // The names are copied first because erasing a member would invalidate the iterator of a running
  // loop.
  std::vector<std::string> keys;
  for (const auto& [key, member] : value.items()) keys.push_back(key);
  for (const auto& key : keys) {
    // Lower case serves the comparison only; the member is reached by its original spelling.
    const std::string folded = platform::ascii_lower(key);
    if (listed(kRemovedKeys, folded)) {
      value.erase(key);
    } else if (listed(kMaskedKeys, folded)) {
      value[key] = masked(value[key]);
    } else {
      redact_sensitive_keys(value[key]);
    }
  }
}

// The length counts the text as it came, while presence ignores blanks: three spaces give length 3
// and present false. A missing member, one that is no string and a reply that is no object give 0
// and false.
json mask_presence_length(const json& raw_response, std::string_view key) {
  const std::string* value = raw_response.is_object() ? string_member(raw_response, key) : nullptr;
  const std::string text = value ? *value : std::string();
  return json{{"length", platform::count_characters(text)},
              {"present", !platform::trim_unicode_space(text).empty()}};
}

json kicc_log_line(json entry, std::string_view kind, std::string_view payment_method, std::uint32_t amount,
                   platform::Clock::time_point now) {
  if (!entry.is_object()) entry = json::object();
  std::optional<json> diagnostics;
  // A raw_response that is no object yields no diagnostics, but the redaction still removes it.
  if (const auto raw = entry.find("raw_response"); raw != entry.end() && raw->is_object()) {
    diagnostics = response_diagnostics(*raw);
  }
  redact_sensitive_keys(entry);
  // Added after the redaction on purpose of order: its "rs08" and "rs09" are on the masked list
  // and would lose their length and presence.
  if (diagnostics) entry["response_diagnostics"] = std::move(*diagnostics);
  // Set last, so these four replace members of the same name that the entry brought along.
  entry["ts"] = platform::format_rfc3339_utc(now);
  entry["kind"] = kind;
  entry["payment_method"] = payment_method;
  entry["amount"] = amount;
  return entry;
}

void append_kicc_log(commands::Application& app, std::string_view kind, std::string_view payment_method,
                     std::uint32_t amount, json entry) {
  // A clock managed by the application takes precedence; the system clock is the fallback.
  const platform::Clock* clock = app.states().try_get<platform::Clock>();
  const auto now = clock ? clock->now() : std::chrono::system_clock::now();
  const json line = kicc_log_line(std::move(entry), kind, payment_method, amount, now);

  const auto dir = app.resolve_app_data_dir();
  if (!dir) return report("[kicc_log] app_data_dir resolve 실패: " + dir.error());
  if (auto created = platform::create_directories(*dir); !created) {
    return report("[kicc_log] 디렉토리 생성 실패 (" + dir->string() + "): " + created.error());
  }
  const auto path = *dir / kLogFileName;
  auto file = platform::OutputFile::open_append(path);
  if (!file) return report("[kicc_log] open 실패 (" + path.string() + "): " + file.error());
  std::string text;
  try {
    // dump without indentation gives a single line, as line breaks within texts are escaped. It
    // throws on text that is not valid UTF-8, and nothing is written then.
    text = line.dump() + "\n";
  } catch (const json::exception& e) {
    return report("[kicc_log] 직렬화 실패: " + std::string(e.what()));
  }
  // The line in one write on the append handle, so that overlapping calls
  // never split each other's lines.
  if (auto written = file->write(text); !written) return report("[kicc_log] write 실패: " + written.error());
  // The line is already in the file when this fails; only its arrival on the disk is in doubt.
  if (auto synced = file->sync(); !synced) return report("[kicc_log] durable flush 실패: " + synced.error());
}

}  // namespace hardware::kicc_log
