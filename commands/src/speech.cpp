#include "commands/speech.h"

#include <chrono>

#include "platform/process.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "speech/system_speech.h"

namespace commands {
namespace {

// espeak-ng names Chinese by its spoken language.
std::string voice_for(const std::string& lang) { return lang == "zh" ? "cmn" : lang; }

// Whether the speaker lists a voice of this language. The speaker prints a
// header line and one line per voice; any voice line counts.
bool voice_installed(const std::string& program, const std::string& voice) {
  auto listing = platform::run_and_capture({program, {"--voices=" + voice}, {}}, std::chrono::seconds(2));
  if (!listing || listing->exit_code != 0) return false;
  const std::string& out = listing->standard_output;
  const auto first_line_end = out.find('\n');
  if (first_line_end == std::string::npos) return false;
  return out.find_first_not_of(" \t\r\n", first_line_end) != std::string::npos;
}

Answer started_answer(const platform::Result<void>& started) {
  if (!started) return Answer::failure(started.error());
  return Answer::null();
}

}  // namespace

std::string normalise_speech_language(const std::optional<std::string>& lang) {
  if (!lang) return "ko";
  const std::string code = platform::ascii_lower(platform::trim_unicode_space(*lang));
  if (code == "ko" || code == "en" || code == "zh" || code == "ja") return code;
  return "ko";
}

Answer speak_korean(const std::string& text, const std::optional<std::string>& lang,
                    const std::optional<std::string>& fallback_text) {
  if (platform::trim_unicode_space(text).empty()) return Answer::null();
  const std::string language = normalise_speech_language(lang);
  const std::string fallback = fallback_text.value_or("");
  const std::vector<std::pair<std::string, std::string>> variables = {
      {"MIRELUND_TTS_TEXT", text}, {"MIRELUND_TTS_LANG", language}, {"MIRELUND_TTS_FALLBACK_TEXT", fallback}};
  // A program named by the setting is a speaker of espeak-ng's options;
  // without one, the system's own speech where it has one, else espeak-ng.
  const std::string named = platform::setting_or("speech_program", "");
  if (auto own = named.empty() ? speech::system_speech() : std::nullopt) {
    own->extra_env = variables;
    return started_answer(platform::spawn_detached(*own));
  }
  const std::string program = named.empty() ? "espeak-ng" : named;

  // A language without an installed voice is spoken with the default voice,
  // or, for the three foreign languages with a fallback text, that Korean
  // text with the Korean voice when there is one.
  std::string spoken = text;
  std::optional<std::string> voice = voice_for(language);
  if (!voice_installed(program, *voice)) {
    voice.reset();
    if (language != "ko" && !fallback.empty()) {
      spoken = fallback;
      if (voice_installed(program, "ko")) voice = "ko";
    }
  }

  platform::ProcessSpec spec{program, {}, {}};
  if (voice) spec.args = {"-v", *voice};
  spec.args.push_back("--");
  spec.args.push_back(spoken);
  spec.extra_env = variables;
  return started_answer(platform::spawn_detached(spec));
}

void register_speech_command(CommandTable& table) {
  table.add_sync("speak_korean", [](CallArgs& args) {
    auto text = args.required<std::string>("text");
    auto lang = args.optional<std::string>("lang");
    auto fallback = args.optional<std::string>("fallbackText");
    return speak_korean(text, lang, fallback);
  });
}

}  // namespace commands
