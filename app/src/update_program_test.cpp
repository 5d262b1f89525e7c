// A mandatory update as the shop meets it: the program, started under a
// display with nothing but its own interface, finds a newer version on the
// update server, installs its signed package over itself and starts again
// into it. The "new version" is a small program that notes how it was
// started.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/files.h"
#include "update_testkit.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using update_testkit::Response;

class UpdateProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run it under xvfb-run";
    home = fs::temp_directory_path() / ("mirelund_pos_update_" + std::to_string(getpid()));
    fs::remove_all(home);
    for (const char* dir : {"install", "run", "data", "config", "cache"}) fs::create_directories(home / dir);
    program = home / "install" / "mirelund_pos";
    fs::copy_file(MIRELUND_UPDATE_EDITION, program);
    fs::permissions(program, fs::perms::owner_all);
    certificate = update_testkit::make_certificate(home);
    server = std::make_unique<update_testkit::HttpsServer>(*certificate);
  }

  void TearDown() override {
    if (child > 0 && waitpid(child, nullptr, WNOHANG) == 0) {
      kill(child, SIGTERM);
      waitpid(child, nullptr, 0);
    }
    server.reset();
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  void start_program(const std::string& public_key) {
    std::vector<std::string> variables{
        "XDG_RUNTIME_DIR=" + (home / "run").string(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_CACHE_HOME=" + (home / "cache").string(),
        "NO_AT_BRIDGE=1",
        "MIRELUND_HOSTED_TLS_CERTIFICATE=" + certificate->certificate.string(),
        "MIRELUND_UPDATE_ACCESS_TOKEN=ghp_programtest0123456789",
        "MIRELUND_TEST_UPDATE_ENDPOINT=" + server->url("/prod-latest-pos.json"),
        "MIRELUND_TEST_UPDATE_PUBKEY=" + public_key,
        "UPDATE_MARKER=" + (home / "restarted").string(),
    };
    for (char** variable = environ; *variable; ++variable) {
      const std::string_view text(*variable);
      if (text.rfind("DISPLAY=", 0) == 0 || text.rfind("PATH=", 0) == 0 || text.rfind("HOME=", 0) == 0 ||
          text.rfind("XAUTHORITY=", 0) == 0) {
        variables.emplace_back(text);
      }
    }
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    ASSERT_EQ(posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  }

  fs::path home;
  fs::path program;
  std::optional<update_testkit::Certificate> certificate;
  std::unique_ptr<update_testkit::HttpsServer> server;
  pid_t child = -1;
};

TEST_F(UpdateProgram, FindsInstallsAndRestartsIntoTheNewVersion) {
  // The new version notes that it ran, from where and with which arguments.
  const std::string package = "#!/bin/sh\necho \"0.2.261 $0 $#\" > \"$UPDATE_MARKER\"\n";
  const update_testkit::SigningKey key;
  const nlohmann::json manifest{
      {"version", "0.2.261"},
      {"packages", {{"linux-x86_64", {{"url", server->url("/mirelund_pos-0.2.261")}, {"signature", key.sign(package)}}}}}};
  server->route("/prod-latest-pos.json", Response{.body = manifest.dump()});
  server->route("/mirelund_pos-0.2.261", Response{.body = package});

  start_program(key.public_key_setting());

  const fs::path marker = home / "restarted";
  for (int attempt = 0; attempt < 600 && !fs::exists(marker); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(fs::exists(marker)) << "the program did not start again into the new version";
  EXPECT_EQ(platform::read_file(marker).value(), "0.2.261 " + program.string() + " 0\n");
  EXPECT_EQ(platform::read_file(program).value(), package);

  // The old program ended by itself, with 0, once the new one was started.
  int status = -1;
  for (int attempt = 0; attempt < 100 && waitpid(child, &status, WNOHANG) == 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  child = -1;

  const auto requests = server->requests();
  ASSERT_GE(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("Authorization"), "token ghp_programtest0123456789") << request.target;
    EXPECT_EQ(request.header("Accept"), "application/octet-stream") << request.target;
  }
  EXPECT_EQ(requests.back().target, "/mirelund_pos-0.2.261");
}

TEST_F(UpdateProgram, APackageSignedWithAnotherKeyIsNeverInstalled) {
  const std::string package = "#!/bin/sh\necho \"0.2.261\" > \"$UPDATE_MARKER\"\n";
  const update_testkit::SigningKey trusted;
  const update_testkit::SigningKey stranger;
  const nlohmann::json manifest{
      {"version", "0.2.261"},
      {"packages", {{"linux-x86_64", {{"url", server->url("/p")}, {"signature", stranger.sign(package)}}}}}};
  server->route("/prod-latest-pos.json", Response{.body = manifest.dump()});
  server->route("/p", Response{.body = package});
  const std::string installed = platform::read_file(program).value();

  start_program(trusted.public_key_setting());
  // The interface tries three times, 4 s apart, then stops.
  std::size_t downloads = 0;
  for (int attempt = 0; attempt < 300 && downloads < 3; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    downloads = 0;
    for (const auto& request : server->requests()) downloads += request.target == "/p";
  }
  EXPECT_EQ(downloads, 3u);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "the program keeps running on its own version";
  EXPECT_FALSE(fs::exists(home / "restarted"));
  EXPECT_TRUE(platform::read_file(program).value() == installed) << "the installed program was changed";
  EXPECT_EQ(std::distance(fs::directory_iterator(home / "install"), fs::directory_iterator()), 1);
}

}  // namespace
