#include "scopes.h"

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

bool is_identifier_form(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

bool is_incident_scope(std::string_view scope) {
  return scope.starts_with(kIncidentScopePrefix) && is_identifier_form(scope.substr(kIncidentScopePrefix.size()));
}

}  // namespace hardware::terminal_wal
