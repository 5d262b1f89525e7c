// Linux has no speech of its own: espeak-ng is started like a named program.

#include "system_speech.h"

namespace commands::speech {

std::optional<platform::ProcessSpec> system_speech() { return std::nullopt; }

}  // namespace commands::speech
