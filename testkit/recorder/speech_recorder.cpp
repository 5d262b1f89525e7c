// Stands in for the speech program in tests. "--voices=X" prints a voice
// listing that holds X only when X is named in $RECORDER_VOICES; any other
// call appends its arguments and the speech variables as one JSON line to
// $RECORDER_OUT.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  const auto env = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? v : "";
  };
  if (argc == 2 && std::string(argv[1]).rfind("--voices=", 0) == 0) {
    const std::string wanted = std::string(argv[1]).substr(9);
    std::cout << "Pty Language       Age/Gender VoiceName          File                 Other Languages\n";
    std::stringstream voices(env("RECORDER_VOICES"));
    for (std::string v; std::getline(voices, v, ',');) {
      if (v == wanted) std::cout << " 5  " << v << "              --/M      " << v << "                 " << v << "\n";
    }
    return 0;
  }
  nlohmann::json line;
  line["args"] = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) line["args"].push_back(argv[i]);
  for (const char* name : {"MIRELUND_TTS_TEXT", "MIRELUND_TTS_LANG", "MIRELUND_TTS_FALLBACK_TEXT"}) {
    if (std::getenv(name)) line["env"][name] = env(name);
  }
  std::ofstream(env("RECORDER_OUT"), std::ios::app) << line.dump() << "\n";
  return 0;
}
