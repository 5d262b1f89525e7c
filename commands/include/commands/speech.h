#pragma once
// speak_korean: reads a text aloud in a background process and answers at
// once. On this platform the speaker is espeak-ng, started directly (never
// through a shell) with the text as an argument; the setting
// "speech_program" names another program in its place.

#include <optional>
#include <string>

#include "commands/command_table.h"

namespace commands {

// "ko", "en", "zh" or "ja": absent, empty or any other code gives "ko".
std::string normalise_speech_language(const std::optional<std::string>& lang);

Answer speak_korean(const std::string& text, const std::optional<std::string>& lang,
                    const std::optional<std::string>& fallback_text);

void register_speech_command(CommandTable& table);

}  // namespace commands
