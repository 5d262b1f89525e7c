// Windows speaks with the .NET speech synthesizer through a hidden Windows
// PowerShell. The texts reach the script only through the speech variables,
// never as part of the script, so no text can change what it runs.

#include "system_speech.h"

namespace commands::speech {
namespace {

// Stops at its first error; picks the first enabled voice of the language,
// else, for a foreign language with a Korean fallback text, that text with
// the first ko-KR voice (or the default voice when there is none).
constexpr const char* kSpeechScript = R"(
$ErrorActionPreference = 'Stop'
Add-Type -AssemblyName System.Speech
$synth = New-Object System.Speech.Synthesis.SpeechSynthesizer
$lang = $env:MIRELUND_TTS_LANG
if ([string]::IsNullOrEmpty($lang)) { $lang = 'ko' }
$text = $env:MIRELUND_TTS_TEXT
$voices = @($synth.GetInstalledVoices() | Where-Object { $_.Enabled })
$voice = $voices | Where-Object { $_.VoiceInfo.Culture.TwoLetterISOLanguageName -eq $lang } | Select-Object -First 1
if (-not $voice -and $lang -ne 'ko' -and -not [string]::IsNullOrEmpty($env:MIRELUND_TTS_FALLBACK_TEXT)) {
  $text = $env:MIRELUND_TTS_FALLBACK_TEXT
  $voice = $voices | Where-Object { $_.VoiceInfo.Culture.Name -eq 'ko-KR' } | Select-Object -First 1
}
if ($voice) { $synth.SelectVoice($voice.VoiceInfo.Name) }
$synth.Rate = 0
$synth.Volume = 100
$synth.Speak($text)
$synth.Dispose()
)";

}  // namespace

std::optional<platform::ProcessSpec> system_speech() {
  return platform::ProcessSpec{
      "powershell", {"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command", kSpeechScript}, {}};
}

}  // namespace commands::speech
