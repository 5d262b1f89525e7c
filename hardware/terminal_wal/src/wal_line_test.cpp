/*
 * Checks the journal line format from both ends: payloads are built into lines, parsed back as
 * JSON and decoded under a scope, with results and error texts compared exactly. Most tests go
 * through two helpers, one that builds and parses a line and one that flattens the decoding
 * outcome into a string. Damaged input is made by editing a copy of a good line, so protection and
 * decoding run for real. The tests depend on the key file at key_path(), which one of them deletes
 * to make earlier lines unreadable.
 */
#include "wal_line.h"

#include <gtest/gtest.h>

#include <regex>

#include "test_support.h"

namespace {

using hardware::terminal_wal::build_wal_line;
using hardware::terminal_wal::decode_wal_payload;
using nlohmann::json;
using namespace std::chrono;

class WalLine : public terminal_wal_test::TempHome {};

// The sum has millisecond precision, so the 250 ms must show up as ".250" in writtenAt.
const auto kAt = sys_days(year{2026} / 12 / 16) + hours(1) + minutes(2) + seconds(3) + milliseconds(250);

// A failed build is reported with EXPECT because gtest's ASSERT macros need a function returning
// void.
json built(std::string_view scope, const json& payload) {
  auto line = build_wal_line(scope, payload, kAt);
  EXPECT_TRUE(line) << line.error();
  return json::parse(line.value());
}

// The three outcomes stay distinct: a payload that is the JSON string "tombstone" would dump with
// its quotes, and "error: " never starts valid JSON text.
std::string decoded(const json& line, std::string_view scope) {
  auto payload = decode_wal_payload(line, scope);
  if (!payload) return "error: " + payload.error();
  return *payload ? (*payload)->dump() : "tombstone";
}

TEST_F(WalLine, HasFiveKeysInByteOrderOnOneCompactLine) {
  auto line = build_wal_line("purchase", json{{"operationId", "op-1"}, {"amount", 15000}}, kAt);
  ASSERT_TRUE(line);
  // regex_match must cover the whole text, so a trailing line feed or a space between members
  // would fail. The repeated pair accepts only a non-empty, even number of lower-case hex digits.
  EXPECT_TRUE(std::regex_match(*line, std::regex(R"(\{"protectedPayload":"([0-9a-f]{2})+","protection":)"
                                                 R"("windows-dpapi-scope-v2","scope":"purchase","version":1,)"
                                                 R"("writtenAt":"2026-12-16T01:02:03\.250\+00:00"\})")))
      << *line;
  // The keys come back sorted, amount before operationId, because nlohmann::json keeps objects in
  // key order rather than insertion order.
  EXPECT_EQ(decoded(json::parse(*line), "purchase"), R"({"amount":15000,"operationId":"op-1"})");
}

TEST_F(WalLine, PayloadLimitIs512KiBOfCompactText) {
  // {"k":"xxx…"} is 8 bytes around the text.
  const json at_limit = {{"k", std::string(524288 - 8, 'x')}};
  ASSERT_EQ(at_limit.dump().size(), 524288u);
  EXPECT_TRUE(build_wal_line("refund", at_limit, kAt));
  // One more x makes 524289 bytes, the first size refused; the limit itself is still accepted.
  const json over = {{"k", std::string(524289 - 8, 'x')}};
  EXPECT_EQ(build_wal_line("refund", over, kAt).error(), "terminal WAL payload exceeds 512 KiB");
}

TEST_F(WalLine, TombstoneIsAnOrdinaryProtectedLine) {
  // Null is protected like any other payload, so a tombstone can be told from a full line only by
  // decoding it.
  const json line = built("purchase", nullptr);
  EXPECT_TRUE(line["protectedPayload"].get<std::string>().size() > 0);
  EXPECT_EQ(decoded(line, "purchase"), "tombstone");
}

TEST_F(WalLine, DecodingChecksInOrder) {
  const json good = built("purchase", json{{"operationId", "op-1"}});
  // Works on a copy, so each case differs from the good line in one key. Assigning through [] also
  // adds a missing key, which is how the forbidden "payload" member gets in.
  auto with = [&](const char* key, json value) {
    json line = good;
    line[key] = std::move(value);
    return line;
  };
  auto without = [&](const char* key) {
    json line = good;
    line.erase(key);
    return line;
  };
  std::string upper = good["protectedPayload"].get<std::string>();
  // The cast to unsigned char matters because std::toupper is undefined for negative values.
  // Digits stay as they are, so only a to f change.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // A plaintext "payload" member is refused by its presence, even when null and beside a good
  // protectedPayload. "abc" fails on its odd length, while "0g" has an even length and gets as far
  // as the digit check.
  struct Case {
    json line;
    std::string scope;
    std::string expected;
  } cases[] = {
      {good, "purchase", R"({"operationId":"op-1"})"},
      {with("protectedPayload", upper), "purchase", R"({"operationId":"op-1"})"},
      {with("payload", json{{"operationId", "op-1"}}), "purchase",
       "error: terminal WAL plaintext payload is forbidden on this platform"},
      {with("payload", nullptr), "purchase", "error: terminal WAL plaintext payload is forbidden on this platform"},
      {without("protectedPayload"), "purchase", "error: terminal WAL record has no readable payload"},
      {with("protectedPayload", 12), "purchase", "error: terminal WAL record has no readable payload"},
      {without("protection"), "purchase", "error: terminal WAL protection type does not match Windows DPAPI"},
      {with("protection", "windows-dpapi-scope-v1"), "purchase",
       "error: terminal WAL protection type does not match Windows DPAPI"},
      {with("protectedPayload", "abc"), "purchase", "error: terminal WAL protected payload has invalid hex length"},
      {with("protectedPayload", "0g"), "purchase", "error: terminal WAL protected payload contains invalid hex"},
      {with("protectedPayload", ""), "purchase",
       "error: terminal WAL DPAPI unprotect failed: the protected data does not open with this user's key for this "
       "purpose"},
      // Moved to another scope: the scope is bound into the protection.
      {good, "refund",
       "error: terminal WAL DPAPI unprotect failed: the protected data does not open with this user's key for this "
       "purpose"},
      // The line's own scope, version and time are not what decides.
      {with("scope", "refund"), "purchase", R"({"operationId":"op-1"})"},
      {without("writtenAt"), "purchase", R"({"operationId":"op-1"})"},
  };
  // The line is cut to 80 characters to keep failure messages short.
  for (const auto& c : cases) EXPECT_EQ(decoded(c.line, c.scope), c.expected) << c.line.dump().substr(0, 80);
}

TEST_F(WalLine, AnotherUsersKeyCannotReadTheLine) {
  const json line = built("purchase", json{{"operationId", "op-1"}});
  // The line must be built before the key goes. Decoding then reports the missing key instead of
  // creating one.
  std::filesystem::remove(key_path());
  EXPECT_EQ(decoded(line, "purchase"),
            "error: terminal WAL DPAPI unprotect failed: the data protection key of this user is missing");
  // Without this build the next check would meet the missing-key error again; with a new key in
  // place, the old line fails as not opening.
  ASSERT_TRUE(build_wal_line("purchase", nullptr, kAt));  // a new key for this "user"
  EXPECT_EQ(decoded(line, "purchase"),
            "error: terminal WAL DPAPI unprotect failed: the protected data does not open with this user's key for "
            "this purpose");
}

TEST_F(WalLine, EntropyIsAFixedPrefixAndTheScope) {
  // The entropy must match exactly for a line to open, so changing the prefix would make lines
  // already written unreadable.
  EXPECT_EQ(hardware::terminal_wal::wal_payload_entropy("refund"), "local.mirelund.posapp:wal:scope-v2:refund");
}

TEST_F(WalLine, InvalidUtf8InThePayloadIsASerializationFailure) {
  // The byte 0xFF never occurs in UTF-8, so dumping the payload throws in nlohmann::json; the
  // builder has to turn that into an error result.
  auto line = build_wal_line("purchase", json{{"k", "\xFF"}}, kAt);
  ASSERT_FALSE(line);
  // Only the prefix is compared, which leaves the detail after it free to vary.
  EXPECT_TRUE(line.error().starts_with("terminal WAL payload serialization failed: ")) << line.error();
}

}  // namespace
