#include "app_updater/updater.h"

#include "https_get.h"
#include "manifest.h"
#include "minisign.h"
#include "platform/files.h"
#include "version.h"

namespace app_updater {

namespace {

constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
constexpr std::size_t kMaxPackageBytes = 512 * 1024 * 1024;
// Progress is told in steps of this many bytes (and once at the end), so
// that a large package does not flood the page with events.
constexpr std::uint64_t kProgressStep = 64 * 1024;

namespace fs = std::filesystem;

// The beginnings of this updater's failure texts; failure_text_for_operator
// tells the operator by them.
constexpr std::string_view kNotConfigured = "updates are not configured in this build";
constexpr std::string_view kManifestUnreadable = "the update manifest cannot be read: ";
constexpr std::string_view kDownloadFailed = "the update download failed: ";
constexpr std::string_view kPackageRefused = "the update package is refused: ";
constexpr std::string_view kNotInstalled = "the update cannot be installed: ";

// The installed program's permissions, kept by the file that replaces it.
fs::perms program_permissions(const fs::path& program) {
  std::error_code ec;
  const auto status = fs::status(program, ec);
  if (ec || !fs::exists(status)) {
    return fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
           fs::perms::others_exec;
  }
  return status.permissions();
}

}  // namespace

std::string this_platform() {
#if defined(_WIN32) && !defined(_WIN64)
  return "windows-x86";
#elif defined(_WIN64)
  return "windows-x86_64";
#elif defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-x86";
#else
  return "linux-unknown";
#endif
}

std::string failure_text_for_operator(std::string_view error) {
  const auto starts = [error](std::string_view prefix) { return error.substr(0, prefix.size()) == prefix; };
  if (starts(kDownloadFailed)) return "업데이트 파일을 내려받지 못했습니다. 인터넷 연결을 확인해 주세요.";
  if (starts(kPackageRefused)) return "업데이트 파일의 서명이 맞지 않아 설치하지 않았습니다.";
  if (starts(kNotInstalled)) return "업데이트 파일을 설치하지 못했습니다. 프로그램 폴더에 쓸 수 있는지 확인해 주세요.";
  if (starts(kManifestUnreadable)) return "업데이트 정보를 받아오지 못했습니다. 인터넷 연결을 확인해 주세요.";
  if (starts(kNotConfigured)) return "이 프로그램에는 업데이트 설정이 없습니다. 본사에 문의해 주세요.";
  return "업데이트를 설치하지 못했습니다.";
}

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {
  if (config_.platform.empty()) config_.platform = this_platform();
}

platform::Result<std::optional<Update>> Updater::check() const {
  if (config_.endpoint.empty() || config_.public_key.empty()) {
    return platform::error(std::string(kNotConfigured));
  }
  if (auto key = parse_public_key(config_.public_key); !key) return platform::Error{key.error()};
  auto body = https_get({.url = config_.endpoint,
                         .headers = config_.headers,
                         .max_bytes = kMaxManifestBytes,
                         .local_tls_certificate = config_.local_tls_certificate});
  if (!body) return platform::Error{std::string(kManifestUnreadable) + body.error()};
  auto manifest = parse_manifest(*body, config_.platform);
  if (!manifest) return platform::Error{manifest.error()};
  if (!is_newer_version(manifest->version, config_.current_version)) return std::optional<Update>();
  if (!manifest->package) {
    return platform::error("the update v" + manifest->version + " has no package for " + config_.platform);
  }
  return std::optional<Update>(Update{manifest->version, manifest->package->url, manifest->package->signature});
}

platform::Result<void> Updater::download_and_install(const Update& update, const ProgressHandler& progress) const {
  if (!is_newer_version(update.version, config_.current_version)) {
    return platform::error("v" + update.version + " is not newer than v" + config_.current_version);
  }
  auto key = parse_public_key(config_.public_key);
  if (!key) return platform::Error{key.error()};

  auto tell = [&progress](const ProgressEvent& event) {
    if (progress) progress(event);
  };
  std::uint64_t untold = 0;
  auto package = https_get({.url = update.url,
                            .headers = config_.headers,
                            .max_bytes = kMaxPackageBytes,
                            .local_tls_certificate = config_.local_tls_certificate,
                            .on_start =
                                [&tell](std::optional<std::uint64_t> length) {
                                  tell({.kind = ProgressEvent::Kind::started, .content_length = length});
                                },
                            .on_chunk =
                                [&tell, &untold](std::size_t length) {
                                  untold += length;
                                  if (untold < kProgressStep) return;
                                  tell({.kind = ProgressEvent::Kind::progress, .chunk_length = untold});
                                  untold = 0;
                                }});
  if (!package) return platform::Error{std::string(kDownloadFailed) + package.error()};
  if (untold > 0) tell({.kind = ProgressEvent::Kind::progress, .chunk_length = untold});

  // Nothing is written before the package has proven where it comes from.
  if (auto verified = verify_signature(*key, *package, update.signature); !verified) {
    return platform::Error{std::string(kPackageRefused) + verified.error()};
  }
  tell({.kind = ProgressEvent::Kind::finished});

  if (auto written = platform::write_file_atomically(config_.program, *package, program_permissions(config_.program));
      !written) {
    return platform::Error{std::string(kNotInstalled) + written.error()};
  }
  return {};
}

}  // namespace app_updater
