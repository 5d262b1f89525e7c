// Stands in for the speech program in tests. "--voices=X" prints a voice
// listing that holds X only when X is named in $RECORDER_VOICES; any other
// call appends its arguments and the speech variables as one JSON line to
// $RECORDER_OUT.
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"

int main(int argc, char** argv) {
  const auto env = [](const char* name) { return platform::environment_variable(name).value_or(""); };
  const std::vector<std::string> args = platform::program_arguments(argc, argv);
  if (args.size() == 1 && args[0].rfind("--voices=", 0) == 0) {
    const std::string wanted = args[0].substr(9);
    std::cout << "Pty Language       Age/Gender VoiceName          File                 Other Languages\n";
    std::stringstream voices(env("RECORDER_VOICES"));
    for (std::string v; std::getline(voices, v, ',');) {
      if (v == wanted) std::cout << " 5  " << v << "              --/M      " << v << "                 " << v << "\n";
    }
    return 0;
  }
  nlohmann::json line;
  line["args"] = nlohmann::json::array();
  for (const auto& arg : args) line["args"].push_back(arg);
  for (const char* name : {"MIRELUND_TTS_TEXT", "MIRELUND_TTS_LANG", "MIRELUND_TTS_FALLBACK_TEXT"}) {
    if (auto value = platform::environment_variable(name)) line["env"][name] = *value;
  }
  std::ofstream(env("RECORDER_OUT"), std::ios::app) << line.dump() << "\n";
  return 0;
}
