/*
 * Checks speak_korean through a recorder program, named by an environment variable, which stands
 * in for the speaker and leaves its arguments and variables in a file. SetUp gives it a file per
 * test and a list of voices; recorded then polls that file, since the speaker is started detached.
 */
#include "commands/speech.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using commands::Json;

class Speech : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time from reading one another's
    // file.
    out_ = fs::temp_directory_path() / ("speech-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove(out_);
    setenv("MIRELUND_SPEECH_PROGRAM", MIRELUND_BIN_DIR "/speech_recorder", 1);
    setenv("RECORDER_OUT", out_.string().c_str(), 1);
    setenv("RECORDER_VOICES", "ko,en", 1);
  }
  void TearDown() override {
    unsetenv("MIRELUND_SPEECH_PROGRAM");
    fs::remove(out_);
  }

  // The one process that the recorder saw, waiting for it to start.
  Json recorded() {
    // Up to 500 tries 10 ms apart, about five seconds, then null, so a speaker that never starts
    // fails the comparison rather than hanging the test.
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(out_);
      std::string line;
      if (std::getline(in, line) && !line.empty()) return Json::parse(line);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
  }

  fs::path out_;
};

TEST_F(Speech, StartsTheSpeakerWithTheTextAsOneArgumentAndTheThreeVariables) {
  // The language is trimmed and lowercased to `en`, but the text keeps its outer spaces.
  auto a = commands::speak_korean(" 주문 1번 나왔습니다 ", std::string(" EN "), std::nullopt);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.text(), "null");
  EXPECT_EQ(recorded(), Json::parse(R"({"args":["-v","en","--"," 주문 1번 나왔습니다 "],
      "env":{"MIRELUND_TTS_TEXT":" 주문 1번 나왔습니다 ","MIRELUND_TTS_LANG":"en","MIRELUND_TTS_FALLBACK_TEXT":""}})"));
}

TEST_F(Speech, ALanguageWithoutAVoiceFallsBackToTheKoreanText) {
  // `ja` is not among the recorder's voices `ko,en`, so the fallback is spoken with voice `ko`.
  ASSERT_TRUE(commands::speak_korean("Order 3 is ready", std::string("ja"), std::string("3번 주문")).ok());
  EXPECT_EQ(recorded()["args"], Json::parse(R"(["-v","ko","--","3번 주문"])"));
}

TEST_F(Speech, KoreanWithoutAVoiceUsesTheDefaultVoiceAndNeverTheFallback) {
  setenv("RECORDER_VOICES", "", 1);
  ASSERT_TRUE(commands::speak_korean("주문", std::nullopt, std::string("대체")).ok());
  auto seen = recorded();
  EXPECT_EQ(seen["args"], Json::parse(R"(["--","주문"])"));
  EXPECT_EQ(seen["env"]["MIRELUND_TTS_LANG"], "ko");
}

TEST_F(Speech, BlankTextStartsNothing) {
  ASSERT_TRUE(commands::speak_korean(" \t\u3000", std::string("en"), std::nullopt).ok());
  // There is no event to wait for here, so a wrongly started process gets 200 ms to leave its
  // file.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(Speech, AMissingSpeakerIsProgramNotFound) {
  setenv("MIRELUND_SPEECH_PROGRAM", "/nonexistent/espeak", 1);
  auto a = commands::speak_korean("주문", std::nullopt, std::nullopt);
  EXPECT_FALSE(a.ok());
  EXPECT_EQ(a.text(), "program not found");
}

TEST(SpeechLanguage, NormalisesToTheFourLanguagesOrKorean) {
  struct Case {
    std::optional<std::string> in;
    const char* out;
  } cases[] = {{std::nullopt, "ko"}, {"", "ko"}, {" EN ", "en"}, {"Zh", "zh"}, {"ja", "ja"},
               {"fr", "ko"},         {"eng", "ko"}, {"kor", "ko"}};
  for (const auto& c : cases) EXPECT_EQ(commands::normalise_speech_language(c.in), c.out);
}

}  // namespace
