// Without a speech program named by the setting, Windows speaks through a
// hidden Windows PowerShell found by the system's search, which looks in the
// program's own folder first: a recorder there stands in for it.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "commands/speech.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using commands::Json;

TEST(WindowsSpeech, WithoutASettingPowerShellSpeaksTheTextsFromItsVariables) {
  const fs::path dir = fs::temp_directory_path() / ("speech-windows-" + std::to_string(platform::current_process_id()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path out = dir / "out.jsonl";
  const fs::path stand_in = platform::executable_dir() / "powershell.exe";
  unsetenv("MIRELUND_SPEECH_PROGRAM");
  setenv("RECORDER_OUT", out.string().c_str(), 1);
  fs::copy_file(fs::path(MIRELUND_BIN_DIR) / "speech_recorder.exe", stand_in, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(commands::speak_korean(" 3번 주문 ", std::string("EN"), std::nullopt).ok());
  Json seen;
  // A line counts once the recorder has ended it: a line being written is not read half.
  for (int i = 0; i < 1000 && seen.is_null(); ++i) {
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (const auto end = text.find('\n'); end != std::string::npos) seen = Json::parse(text.substr(0, end));
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(seen.is_null());
  const auto& args = seen["args"];
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[0], "-NoProfile");
  EXPECT_EQ(args[1], "-NonInteractive");
  EXPECT_EQ(args[2], "-WindowStyle");
  EXPECT_EQ(args[3], "Hidden");
  EXPECT_EQ(args[4], "-Command");
  const std::string script = args[5];
  EXPECT_TRUE(script.starts_with("\n$ErrorActionPreference = 'Stop'\n")) << script;
  EXPECT_EQ(script.find("3번"), std::string::npos) << "the text reaches the script only through its variable";
  EXPECT_EQ(seen["env"], Json::parse(R"({"MIRELUND_TTS_TEXT":" 3번 주문 ","MIRELUND_TTS_LANG":"en",
                                         "MIRELUND_TTS_FALLBACK_TEXT":""})"));
  // The stand-in's file cannot be removed while it still runs, which it may
  // for a moment after its line is written.
  std::error_code removed;
  for (int i = 0; i < 500 && (fs::remove(stand_in, removed), removed); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(removed) << removed.message();
  fs::remove_all(dir, removed);
}

}  // namespace
