#pragma once
// The program's updater: asks the update manifest whether a newer version
// exists, downloads its package, checks the package's signature against the
// key built into the program, and only then replaces the installed program
// file in one step. A package that fails any check leaves nothing behind.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace app_updater {

using Header = std::pair<std::string, std::string>;

struct UpdaterConfig {
  // The manifest's HTTPS address; empty in a build without updates.
  std::string endpoint;
  // The signature key: the base64 text of a minisign public key file.
  std::string public_key;
  // The running program's version.
  std::string current_version;
  // Sent with every request, in this order (Authorization goes only to the
  // manifest's own host, never on after a redirect to another one).
  std::vector<Header> headers;
  // The installed program file that an install replaces.
  std::filesystem::path program;
  // A PEM certificate trusted for https://127.0.0.1 only (the local
  // stand-ins), as the web view trusts it.
  std::optional<std::string> local_tls_certificate;
  // The manifest's entry for this build; this_platform() unless a test says.
  std::string platform = {};
};

// What the manifest offers this build when it is newer than the running one.
struct Update {
  std::string version;
  std::string url;        // HTTPS address of the package
  std::string signature;  // the text of the package's minisign signature file
};

struct ProgressEvent {
  enum class Kind { started, progress, finished };
  Kind kind;
  std::optional<std::uint64_t> content_length = {};  // started: when the server told it
  std::uint64_t chunk_length = 0;                // progress: bytes since the last event
};

using ProgressHandler = std::function<void(const ProgressEvent&)>;

// The manifest's key of this build's package: "linux-x86_64", "windows-x86", ...
std::string this_platform();

// What the update screen tells the operator of a failure of check() or
// download_and_install(): Korean, without the technical detail, which goes
// to the log instead.
std::string failure_text_for_operator(std::string_view error);

class Updater {
 public:
  explicit Updater(UpdaterConfig config);

  // None when the manifest offers no version strictly newer than the
  // running one.
  platform::Result<std::optional<Update>> check() const;

  // Downloads the package (started, progress..., then finished once it has
  // passed its checks), checks its signature, and replaces the program file.
  // Fails, with the program file untouched, when the download breaks off,
  // the signature does not hold or the version is not newer.
  platform::Result<void> download_and_install(const Update& update, const ProgressHandler& progress) const;

 private:
  UpdaterConfig config_;
};

}  // namespace app_updater
