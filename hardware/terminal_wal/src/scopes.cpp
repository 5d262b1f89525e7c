/*
 * Decides by exact, case-sensitive comparison whether a scope name belongs to one of the two
 * journals; the hexadecimal digits of an incident identifier may have either case.
 */
#include "scopes.h"

#include "platform/text.h"

namespace hardware::terminal_wal {

bool is_terminal_wal_scope(std::string_view scope) {
  for (std::string_view known : kTerminalWalScopes) {
    if (scope == known) return true;
  }
  return false;
}

bool is_identifier_form(std::string_view text) { return platform::is_uuid_form(text, platform::HexCase::either); }

bool is_incident_scope(std::string_view scope) {
  // The prefix test must come first: substr throws when the scope is shorter than the prefix.
  return scope.starts_with(kIncidentScopePrefix) && is_identifier_form(scope.substr(kIncidentScopePrefix.size()));
}

bool is_known_scope(std::string_view scope) { return is_terminal_wal_scope(scope) || is_incident_scope(scope); }

}  // namespace hardware::terminal_wal
