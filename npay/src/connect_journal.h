#pragma once
// The connect journal: its commands read their records in full and refuse,
// since the journal needs a configured checkpoint. No journal file is read or
// written.

#include <string>

#include "commands/application.h"

namespace npay {

// "CONNECT_CHECKPOINT_UNCONFIGURED", or "CONNECT_JOURNAL_IO" when the
// application data directory cannot be named. Nothing is created.
std::string journal_refusal(const commands::Application& app);

}  // namespace npay
