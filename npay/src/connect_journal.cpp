/*
 * Picks the refusal code solely by whether the application data directory resolves.
 */
#include "connect_journal.h"

namespace npay {

std::string journal_refusal(const commands::Application& app) {
  return app.resolve_app_data_dir() ? "CONNECT_CHECKPOINT_UNCONFIGURED" : "CONNECT_JOURNAL_IO";
}

}  // namespace npay
