// Data protection on Linux: XChaCha20-Poly1305 (libsodium) with a per-user
// key file, the stand-in for DPAPI.

#include "platform/protect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "../native.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace platform {

namespace {

// A protected blob is the nonce (24 bytes), the ciphertext, as long as the plain text, and the tag
// (16 bytes). Changing one of these sizes makes stored blobs and keys unreadable.
constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(kKeyBytes == 32);

// Used for a blob that is too short as well as for one that fails the check, so the caller cannot
// tell the causes apart.
const char* const kInvalidBlob = "the protected data does not open with this user's key for this purpose";

Result<void> ready() {
  // The static makes this run once, even with several threads. sodium_init answers 1 when the
  // library was already started, so only a negative value is a failure.
  static const int status = sodium_init();
  if (status < 0) return error("the cryptography library could not start");
  return {};
}

// The key in memory, wiped when it goes out of scope.
struct Key {
  unsigned char bytes[kKeyBytes];
  // sodium_memzero is not removed by the optimiser, as a plain memset before the end of an
  // object's life could be.
  ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

// True when the key was read, false when there is no key file.
Result<bool> read_key(const std::filesystem::path& path, Key& key) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    return error("the data protection key cannot be opened: " + os_error_text(errno));
  }
  // One byte more than a key, so that a longer file is recognised as damaged.
  unsigned char buffer[kKeyBytes + 1];
  std::size_t got = 0;
  int failure = 0;
  // Reads until the buffer is full or the file ends: 32 bytes are a key, while 31 or 33 are
  // reported as damage.
  while (got < sizeof buffer) {
    const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const bool whole = failure == 0 && got == kKeyBytes;
  if (whole) std::copy(buffer, buffer + kKeyBytes, key.bytes);
  // Wiped ahead of the returns below, so that no path leaves a copy of the key on the stack.
  sodium_memzero(buffer, sizeof buffer);
  if (failure != 0) return error("the data protection key cannot be read: " + os_error_text(failure));
  if (!whole) return error("the data protection key is damaged");
  return true;
}

// A new key is written to a temporary file and linked into place, so that a
// concurrent reader never sees a partly written key and two first users
// agree on one key: the one whose link lands first.
Result<void> create_key(const std::filesystem::path& path) {
  const auto dir = path.parent_path();
  if (auto made = platform::create_directories(dir.parent_path()); !made) return made;
  // The key's own folder is made separately to give it to this user alone. EEXIST is fine: an
  // earlier run or another process made it.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return error(os_error_text(errno));

  // The process id and a random number keep simultaneous creators apart. The file sits in the
  // key's folder because a hard link cannot cross file systems.
  const auto temporary = dir / (path.filename().string() + ".new-" + std::to_string(::getpid()) + "-" +
                                std::to_string(randombytes_random()));
  Key key;
  randombytes_buf(key.bytes, sizeof key.bytes);
  {
    auto file = OutputFile::create_new(temporary);
    if (!file) return Error{file.error()};
    auto written = file->write({reinterpret_cast<const char*>(key.bytes), sizeof key.bytes});
    // The content must be on disk before the link gives it the final name; otherwise a crash could
    // leave an empty or partial key there.
    if (written) written = file->sync();
    if (!written) {
      ::unlink(temporary.c_str());
      return written;
    }
  }
  // Unlike rename, link fails when the name exists, so it cannot replace a key that already
  // protects data. EEXIST means another creator was first, and our key is dropped.
  const int linked = ::link(temporary.c_str(), path.c_str());
  const int link_error = errno;
  ::unlink(temporary.c_str());
  if (linked != 0 && link_error != EEXIST) return error(os_error_text(link_error));
  // Makes the new name durable as well, so that data protected with this key does not outlive it
  // after a crash.
  return sync_directory(dir);
}

Result<void> load_key(Key& key, bool create_when_missing) {
  auto path = data_protection_key_path();
  if (!path) return Error{path.error()};
  auto found = read_key(*path, key);
  if (!found) return Error{found.error()};
  if (*found) return {};
  // A fresh key could not open data sealed with the lost one, so opening reports the loss instead
  // of creating a key.
  if (!create_when_missing) return error("the data protection key of this user is missing");
  if (auto created = create_key(*path); !created) return error("the data protection key cannot be created: " + created.error());
  // The key is read back from the file instead of being taken from create_key, because another
  // process's key may have won.
  found = read_key(*path, key);
  if (!found) return Error{found.error()};
  if (!*found) return error("the data protection key of this user is missing");
  return {};
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

namespace native {

void secure_zero(void* bytes, std::size_t size) { sodium_memzero(bytes, size); }

}  // namespace native

// The key lies below the configuration folder and so follows XDG_CONFIG_HOME; with another value
// there, earlier data no longer finds its key.
Result<std::filesystem::path> data_protection_key_path() {
  auto dir = app_config_dir();
  if (!dir) return dir;
  return *dir / "data-protection" / "user-key-v1";
}

Result<std::vector<std::uint8_t>> protect_for_current_user(std::string_view plain, std::string_view entropy) {
  if (auto started = ready(); !started) return Error{started.error()};
  Key key;
  if (auto loaded = load_key(key, /*create_when_missing=*/true); !loaded) return Error{loaded.error()};
  // Ten plain bytes give 24 + 10 + 16 = 50.
  std::vector<std::uint8_t> blob(kNonceBytes + plain.size() + kTagBytes);
  // Each call needs a new nonce, since reusing one with the same key breaks the encryption. 24
  // random bytes are enough to make a repeat practically impossible. It is not secret and travels
  // at the front of the blob.
  randombytes_buf(blob.data(), kNonceBytes);
  unsigned long long sealed = 0;
  // The entropy is bound into the tag as associated data but is not stored in the blob, so the
  // same value must be given again to open it.
  crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + kNonceBytes, &sealed, bytes_of(plain), plain.size(),
                                             bytes_of(entropy), entropy.size(), nullptr, blob.data(), key.bytes);
  blob.resize(kNonceBytes + static_cast<std::size_t>(sealed));
  return blob;
}

Result<SecretBytes> unprotect_for_current_user(std::span<const std::uint8_t> blob, std::string_view entropy) {
  if (auto started = ready(); !started) return Error{started.error()};
  // Keeps the subtraction for the plain text's size from wrapping below zero. A blob of exactly 40
  // bytes passes and holds an empty text.
  if (blob.size() < kNonceBytes + kTagBytes) return error(kInvalidBlob);
  Key key;
  if (auto loaded = load_key(key, /*create_when_missing=*/false); !loaded) return Error{loaded.error()};
  SecretBytes plain(blob.size() - kNonceBytes - kTagBytes);
  unsigned long long opened = 0;
  // The tag is checked over the ciphertext and the entropy; a change to either, to the nonce or to
  // the key fails here and no plain text is returned.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &opened, nullptr, blob.data() + kNonceBytes,
                                                 blob.size() - kNonceBytes, bytes_of(entropy), entropy.size(),
                                                 blob.data(), key.bytes) != 0) {
    return error(kInvalidBlob);
  }
  plain.shrink(static_cast<std::size_t>(opened));
  return plain;
}

}  // namespace platform
