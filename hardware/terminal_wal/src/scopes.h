#pragma once
// The scope names of the two payment journals.

#include <array>
#include <string_view>

namespace hardware::terminal_wal {

// The four scopes of which at most one may hold a live record, in the order
// in which a write checks them.
inline constexpr std::array<std::string_view, 4> kPaymentScopeFamily = {"purchase", "split-purchase",
                                                                         "store-prepaid-purchase", "prepaid-charge"};

// The twelve scopes of the terminal operation journal.
inline constexpr std::array<std::string_view, 12> kTerminalWalScopes = {
    "refund",          "purchase",        "purchase-archive",        "split-purchase",
    "split-purchase-archive", "store-prepaid-purchase", "prepaid-charge", "cash-receipt",
    "gift-redemption", "gift-redemption-archive", "offline-order-queue", "offline-order-archive"};

// One of the twelve scopes of the terminal operation journal (exact bytes).
bool is_terminal_wal_scope(std::string_view scope);

// 36 characters, "-" at 8, 13, 18 and 23, a hexadecimal digit of either case
// everywhere else.
bool is_identifier_form(std::string_view text);

inline constexpr std::string_view kIncidentScopePrefix = "hq-event:";

// "hq-event:" followed by an identifier.
bool is_incident_scope(std::string_view scope);

// A scope of either journal: what compaction keeps.
bool is_known_scope(std::string_view scope);

}  // namespace hardware::terminal_wal
