#include "scopes.h"

#include "platform/text.h"

namespace hardware::terminal_wal {

bool is_terminal_wal_scope(std::string_view scope) {
  static constexpr std::array<std::string_view, 12> kScopes = {
      "refund",         "purchase",        "purchase-archive",        "split-purchase",
      "split-purchase-archive", "store-prepaid-purchase", "prepaid-charge", "cash-receipt",
      "gift-redemption", "gift-redemption-archive", "offline-order-queue", "offline-order-archive"};
  for (std::string_view known : kScopes) {
    if (scope == known) return true;
  }
  return false;
}

bool is_identifier_form(std::string_view text) { return platform::is_uuid_form(text, platform::HexCase::either); }

bool is_incident_scope(std::string_view scope) {
  return scope.starts_with(kIncidentScopePrefix) && is_identifier_form(scope.substr(kIncidentScopePrefix.size()));
}

}  // namespace hardware::terminal_wal
