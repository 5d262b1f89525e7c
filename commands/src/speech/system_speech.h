#pragma once
// The system's own speech, used when no setting names a speech program; one
// source file per system, chosen by the build.

#include <optional>

#include "platform/process.h"

namespace commands::speech {

// The process that speaks with the system's own speech, which chooses its
// voice itself from the three speech variables; none where the system has
// no such speech and espeak-ng is started the way a named program is.
std::optional<platform::ProcessSpec> system_speech();

}  // namespace commands::speech
