#pragma once
// The terminal incident journal: the evidence events of terminal payment
// attempts that headquarters must receive, each the live record of the scope
// "hq-event:{event_id}", kept until the web interface acknowledges it. It
// lives in "hq-payment-evidence-v1/events.jsonl" under the application data
// directory, with its own process mutex and lock file, and never quarantines.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/application.h"
#include "journal_store.h"

namespace hardware::terminal_wal {

// Events in the states "requested" and "approved" are dropped while the
// journal is larger than this.
inline constexpr std::uint64_t kIncidentSizeLimit = 16777216;
inline constexpr std::size_t kMaxListedEvents = 50;
inline constexpr std::size_t kMaxAcknowledgedIds = 50;
// An acknowledgement compacts a journal larger than this.
inline constexpr std::uint64_t kAcknowledgeCompactionSize = 1048576;

Result<std::filesystem::path> resolve_hq_journal_path(const commands::Application& app);

Result<void> put_hq_event(const Journal& journal, const nlohmann::json& event);
Result<std::vector<nlohmann::json>> list_hq_events(const Journal& journal, const std::string& store_id);
Result<void> acknowledge_hq_events(const Journal& journal, const std::vector<std::string>& ids);

// Orders by "occurred_at": events without a text value first, then by bytes.
bool compare_by_occurred_at(const nlohmann::json& first, const nlohmann::json& second);

// The command bodies, each holding the journal's locks for its work.
Result<void> terminal_incident_put(commands::Application& app, const nlohmann::json& event);
Result<nlohmann::json> terminal_incident_list(commands::Application& app, const std::string& store_id);
Result<void> terminal_incident_acknowledge(commands::Application& app, const std::vector<std::string>& ids);

}  // namespace hardware::terminal_wal
