// The updater against a local HTTPS server, with a key made for the test.
#include "app_updater/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <random>

#include "platform/files.h"
#include "update_testkit.h"

namespace app_updater {
namespace {

namespace fs = std::filesystem;
using update_testkit::HttpsServer;
using update_testkit::Response;
using update_testkit::SigningKey;

const std::string kInstalled = "#!/bin/sh\necho 0.2.260\n";
const std::vector<Header> kHeaders{{"Authorization", "token ghp_testtoken0123456789"},
                                   {"Accept", "application/octet-stream"}};

std::string random_bytes(std::size_t length) {
  std::mt19937 random(7);
  std::string bytes(length, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

class UpdaterTest : public ::testing::Test {
 protected:
  static inline fs::path root;
  static inline std::optional<update_testkit::Certificate> certificate;

  static void SetUpTestSuite() {
    root = fs::temp_directory_path() / ("updater-test-" + std::to_string(getpid()));
    fs::create_directories(root);
    certificate = update_testkit::make_certificate(root);
  }
  static void TearDownTestSuite() { fs::remove_all(root); }

  void SetUp() override {
    install_dir = root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(install_dir);
    program = install_dir / "mirelund_pos";
    ASSERT_TRUE(platform::write_file_atomically(program, kInstalled, fs::perms::owner_all | fs::perms::group_read |
                                                                         fs::perms::group_exec));
    server = std::make_unique<HttpsServer>(*certificate);
  }

  UpdaterConfig config(const SigningKey& trusted) const {
    return {.endpoint = server->url("/prod-latest-pos.json"),
            .public_key = trusted.public_key_setting(),
            .current_version = "0.2.260",
            .headers = kHeaders,
            .program = program,
            .local_tls_certificate = certificate->certificate.string(),
            .platform = "linux-x86_64"};
  }

  // The manifest offers `version` with the package at /package.
  void offer(const std::string& version, const std::string& package, const std::string& signature) {
    const nlohmann::json manifest{
        {"version", version},
        {"notes", "테스트"},
        {"packages", {{"linux-x86_64", {{"url", server->url("/package")}, {"signature", signature}}},
                      {"windows-x86", {{"url", server->url("/setup.exe")}, {"signature", "x"}}}}}};
    server->route("/prod-latest-pos.json", Response{.body = manifest.dump()});
    server->route("/package", Response{.body = package});
  }

  // The installed program is as it was, and nothing else lies beside it.
  void expect_installed_program_untouched() const {
    EXPECT_EQ(platform::read_file(program).value(), kInstalled);
    EXPECT_EQ(std::distance(fs::directory_iterator(install_dir), fs::directory_iterator()), 1);
  }

  fs::path install_dir;
  fs::path program;
  std::unique_ptr<HttpsServer> server;
  SigningKey key;
};

TEST_F(UpdaterTest, AGoodPackageIsFoundDownloadedCheckedAndReplacesTheProgram) {
  const std::string package = random_bytes(300 * 1024);
  offer("0.2.261", package, key.sign(package));
  const Updater updater(config(key));

  auto found = updater.check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "0.2.261");

  std::vector<ProgressEvent> events;
  auto installed = updater.download_and_install(**found, [&](const ProgressEvent& e) { events.push_back(e); });
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(platform::read_file(program).value(), package);
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750);
  EXPECT_EQ(std::distance(fs::directory_iterator(install_dir), fs::directory_iterator()), 1);

  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, ProgressEvent::Kind::started);
  EXPECT_EQ(events.front().content_length, package.size());
  EXPECT_EQ(events.back().kind, ProgressEvent::Kind::finished);
  std::uint64_t received = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, ProgressEvent::Kind::progress);
    received += events[i].chunk_length;
  }
  EXPECT_EQ(received, package.size());
  EXPECT_GT(events.size(), 4u) << "a large package is told in several steps";

  // Both requests carry the two headers, in order.
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 2u);  // the manifest, then the package
  for (const auto& request : requests) {
    std::vector<std::string> names;
    for (const auto& [name, value] : request.headers) names.push_back(name);
    const auto authorization = std::find(names.begin(), names.end(), "Authorization");
    const auto accept = std::find(names.begin(), names.end(), "Accept");
    ASSERT_NE(authorization, names.end()) << request.target;
    ASSERT_NE(accept, names.end()) << request.target;
    EXPECT_LT(authorization, accept);
    EXPECT_EQ(request.header("Authorization"), "token ghp_testtoken0123456789");
    EXPECT_EQ(request.header("Accept"), "application/octet-stream");
  }
}

TEST_F(UpdaterTest, APackageThatFailsItsChecksWritesNothing) {
  const std::string package = random_bytes(70 * 1024);
  std::string tampered = package;
  tampered[1000] ^= 0x40;
  const SigningKey stranger;
  const struct {
    const char* what;
    std::string served;
    std::string signature;
    const SigningKey& trusted;
  } cases[] = {
      {"tampered package", tampered, key.sign(package), key},
      {"signed with a key the build does not trust", package, stranger.sign(package), key},
      {"the build trusts another key", package, key.sign(package), stranger},
      {"signature of the whole file, tampered", tampered, key.sign(package, SigningKey::Mode::whole_file), key},
  };
  for (const auto& c : cases) {
    offer("0.2.261", c.served, c.signature);
    const Updater updater(config(c.trusted));
    auto found = updater.check();
    ASSERT_TRUE(found && found->has_value()) << c.what;
    std::vector<ProgressEvent> events;
    auto installed = updater.download_and_install(**found, [&](const ProgressEvent& e) { events.push_back(e); });
    ASSERT_FALSE(installed) << c.what;
    EXPECT_EQ(installed.error().rfind("the update package is refused: ", 0), 0u) << installed.error();
    EXPECT_TRUE(events.empty() || events.back().kind != ProgressEvent::Kind::finished) << c.what;
    expect_installed_program_untouched();
  }
}

TEST_F(UpdaterTest, OnlyAStrictlyNewerVersionIsOffered) {
  const std::string package = "older program";
  for (const char* version : {"0.2.259", "0.2.260", "0.1.999"}) {
    offer(version, package, key.sign(package));
    const Updater updater(config(key));
    auto found = updater.check();
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(found->has_value()) << version;
    // Even handed over directly, an older version is not installed.
    auto installed = updater.download_and_install(Update{version, server->url("/package"), key.sign(package)}, {});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), std::string("v") + version + " is not newer than v0.2.260");
    expect_installed_program_untouched();
  }
}

TEST_F(UpdaterTest, AnInterruptedDownloadLeavesTheInstalledProgramWhole) {
  const std::string package = random_bytes(200 * 1024);
  offer("0.2.261", package, key.sign(package));
  server->route("/package", Response{.body = package, .cut_after = 90 * 1024});
  const Updater updater(config(key));
  auto found = updater.check();
  ASSERT_TRUE(found && found->has_value());
  auto installed = updater.download_and_install(**found, {});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().rfind("the update download failed: ", 0), 0u) << installed.error();
  expect_installed_program_untouched();
}

TEST_F(UpdaterTest, TheAccessTokenNeverFollowsARedirectToAnotherHost) {
  HttpsServer elsewhere(*certificate);  // another port: another origin
  const std::string package = random_bytes(1000);
  offer("0.2.261", package, key.sign(package));
  // The manifest moved within the update server; the package lies on a
  // storage host.
  server->route("/prod-latest-pos.json", Response{.status = 302, .headers = {{"Location", "/v2/prod-latest-pos.json"}}});
  const nlohmann::json manifest{
      {"version", "0.2.261"},
      {"packages", {{"linux-x86_64", {{"url", server->url("/package")}, {"signature", key.sign(package)}}}}}};
  server->route("/v2/prod-latest-pos.json", Response{.body = manifest.dump()});
  server->route("/package", Response{.status = 307, .headers = {{"Location", elsewhere.url("/blob?sig=abc")}}});
  elsewhere.route("/blob?sig=abc", Response{.body = package});

  const Updater updater(config(key));
  auto found = updater.check();
  ASSERT_TRUE(found && found->has_value()) << (found ? "" : found.error());
  ASSERT_TRUE(updater.download_and_install(**found, {}));
  EXPECT_EQ(platform::read_file(program).value(), package);

  for (const auto& request : server->requests()) {
    EXPECT_EQ(request.header("Authorization"), "token ghp_testtoken0123456789") << request.target;
  }
  const auto foreign = elsewhere.requests();
  ASSERT_EQ(foreign.size(), 1u);
  EXPECT_EQ(foreign[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(foreign[0].header("Accept"), "application/octet-stream");
}

TEST_F(UpdaterTest, AManifestOrServerThatCannotBeUsedFailsTheCheck) {
  const struct {
    const char* what;
    Response manifest;
    const char* error_start;
  } cases[] = {
      {"not JSON", Response{.body = "<html>"}, "the update manifest is not a JSON object"},
      {"no version", Response{.body = R"({"packages":{}})"}, "the update manifest has no valid version"},
      {"no package for this platform",
       Response{.body = R"({"version":"0.2.261","packages":{"windows-x86":{"url":"https://x/y","signature":"s"}}})"},
       "the update v0.2.261 has no package for linux-x86_64"},
      {"package over plain HTTP",
       Response{.body = R"({"version":"0.2.261","packages":{"linux-x86_64":{"url":"http://x/y","signature":"s"}}})"},
       "the update package's address is not HTTPS"},
      {"refused", Response{.status = 401, .body = "Bad credentials"}, "the update manifest cannot be read: 127.0.0.1 answered HTTP 401"},
      {"redirect to plain HTTP", Response{.status = 302, .headers = {{"Location", "http://127.0.0.1:1/x"}}},
       "the update manifest cannot be read: not an HTTPS address"},
  };
  for (const auto& c : cases) {
    server->route("/prod-latest-pos.json", c.manifest);
    auto found = Updater(config(key)).check();
    ASSERT_FALSE(found) << c.what;
    EXPECT_EQ(found.error().rfind(c.error_start, 0), 0u) << c.what << ": " << found.error();
  }

  auto unconfigured = config(key);
  unconfigured.public_key.clear();
  auto found = Updater(unconfigured).check();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "updates are not configured in this build");

  // A server whose certificate is not trusted is not asked.
  auto untrusted = config(key);
  untrusted.local_tls_certificate.reset();
  EXPECT_FALSE(Updater(untrusted).check());
}

}  // namespace
}  // namespace app_updater

namespace app_updater {
namespace {

TEST(FailureTextForOperator, KoreanWithoutTheTechnicalDetail) {
  struct Case {
    std::string error;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {"the update download failed: the download from updates.example failed: Could not resolve host",
            "업데이트 파일을 내려받지 못했습니다. 인터넷 연결을 확인해 주세요."},
           {"the update package is refused: signed with another key", "업데이트 파일의 서명이 맞지 않아 설치하지 않았습니다."},
           {"the update cannot be installed: Permission denied",
            "업데이트 파일을 설치하지 못했습니다. 프로그램 폴더에 쓸 수 있는지 확인해 주세요."},
           {"the update manifest cannot be read: updates.example answered HTTP 503",
            "업데이트 정보를 받아오지 못했습니다. 인터넷 연결을 확인해 주세요."},
           {"updates are not configured in this build", "이 프로그램에는 업데이트 설정이 없습니다. 본사에 문의해 주세요."},
           {"v0.2.261 is not newer than v0.2.261", "업데이트를 설치하지 못했습니다."},
       }) {
    EXPECT_EQ(failure_text_for_operator(c.error), c.text) << c.error;
  }
}

}  // namespace
}  // namespace app_updater
