/*
 * Tests sealing text for the current user and wiping secrets from memory. The sealing tests work
 * on a key file that the first protect creates, and they cover the wrong purpose, damaged input, a
 * missing, replaced or damaged key, and threads racing to make it. The wiping tests look at the
 * raw bytes left behind, not just at the reported length.
 */
#include "platform/protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/files.h"
#include "testkit/temp_home.h"

namespace {

namespace fs = std::filesystem;

class Protect : public testkit::TempHome {};

// Folds both outcomes into one string, so a single comparison checks either the opened text or the
// exact error.
std::string opened(const std::vector<std::uint8_t>& blob, std::string_view entropy) {
  auto plain = platform::unprotect_for_current_user(blob, entropy);
  return plain ? std::string(plain->text()) : "error: " + plain.error();
}

TEST_F(Protect, RoundTripsOnlyWithTheSameEntropy) {
  auto blob = platform::protect_for_current_user("{\"amount\":15000}", "app:purpose:v1:purchase");
  ASSERT_TRUE(blob) << blob.error();
  EXPECT_EQ(opened(*blob, "app:purpose:v1:purchase"), "{\"amount\":15000}");
  EXPECT_EQ(opened(*blob, "app:purpose:v1:refund"),
            "error: the protected data does not open with this user's key for this purpose");

  // Empty text is valid input: it must seal and open to "", not fail.
  auto empty = platform::protect_for_current_user("", "e");
  ASSERT_TRUE(empty);
  EXPECT_EQ(opened(*empty, "e"), "");

  // Two protections of the same text differ (fresh nonce), both open.
  auto again = platform::protect_for_current_user("{\"amount\":15000}", "app:purpose:v1:purchase");
  EXPECT_NE(*again, *blob);
  EXPECT_EQ(opened(*again, "app:purpose:v1:purchase"), "{\"amount\":15000}");
}

TEST_F(Protect, DamagedOrShortBlobsFail) {
  auto blob = platform::protect_for_current_user("secret", "e").value();
  // One flipped bit must be noticed and refused, not give back altered text.
  blob.back() ^= 1;
  EXPECT_TRUE(opened(blob, "e").starts_with("error: the protected data does not open"));
  // Blobs of three bytes and of none must give the same error as damaged ones.
  EXPECT_TRUE(opened({1, 2, 3}, "e").starts_with("error: the protected data does not open"));
  EXPECT_TRUE(opened({}, "e").starts_with("error: the protected data does not open"));
}

TEST_F(Protect, TheKeyIsMadeOnFirstProtectInAPrivateFolder) {
  const std::vector<std::uint8_t> some_blob(64, 7);
  EXPECT_EQ(opened(some_blob, "e"), "error: the data protection key of this user is missing");
  EXPECT_FALSE(fs::exists(key_path().parent_path())) << "an unprotect never makes a key";

  ASSERT_TRUE(platform::protect_for_current_user("x", "e"));
  struct stat st {};
  ASSERT_EQ(::stat(key_path().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(key_path().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700);
  // Exactly one entry: making the key leaves no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(key_path().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(Protect, AnotherKeyOrADamagedKeyCannotOpen) {
  auto blob = platform::protect_for_current_user("secret", "e").value();

  // With the key gone the next protect makes another, and what was sealed under the old one can no
  // longer be opened.
  fs::remove(key_path());
  ASSERT_TRUE(platform::protect_for_current_user("other", "e"));  // makes a new key
  EXPECT_EQ(opened(blob, "e"), "error: the protected data does not open with this user's key for this purpose");

  // Five bytes where the key has 32. Protecting must fail as well, not quietly go on with a fresh
  // key.
  std::ofstream(key_path(), std::ios::trunc) << "short";
  EXPECT_EQ(opened(blob, "e"), "error: the data protection key is damaged");
  EXPECT_EQ(platform::protect_for_current_user("x", "e").error(), "the data protection key is damaged");
}

TEST_F(Protect, ConcurrentFirstUsersAgreeOnOneKey) {
  constexpr int kThreads = 8;
  std::vector<std::vector<std::uint8_t>> blobs(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread writes only its own element of a vector sized beforehand, so no lock is needed.
    threads.emplace_back([&, i] { blobs[i] = platform::protect_for_current_user("same", "e").value(); });
  }
  for (auto& t : threads) t.join();
  // Had two threads each sealed with a key of their own, the blobs of the one whose key was not
  // kept would fail here.
  for (const auto& blob : blobs) EXPECT_EQ(opened(blob, "e"), "same");
}

// Whether the bytes of `needle` still stand anywhere in the object's own
// storage (where a short std::string keeps its characters).
template <class T>
bool holds_bytes(const T& object, std::string_view needle) {
  const std::string_view storage(reinterpret_cast<const char*>(&object), sizeof object);
  return storage.find(needle) != std::string_view::npos;
}

TEST(WipeText, ZeroesTheWholeBufferAndEmptiesTheText) {
  std::string shortened = "pin-8642";  // short: kept inside the object
  // The new terminator replaces only the '-' at index 3; "8642" still stands from index 4 on.
  shortened.resize(3);
  ASSERT_TRUE(holds_bytes(shortened, "8642")) << "the premise: the cut bytes are still there";
  platform::wipe_text(shortened);
  EXPECT_TRUE(shortened.empty());
  EXPECT_FALSE(holds_bytes(shortened, "8642"));

  std::string moved_from = "pin-8642";
  // Moving a short string copies its characters, and the source may keep them behind a length of
  // 0, so wiping has to reach past the length.
  const std::string taken = std::move(moved_from);
  platform::wipe_text(moved_from);
  EXPECT_FALSE(holds_bytes(moved_from, "8642"));
  EXPECT_EQ(taken, "pin-8642");
}

TEST(SecretBytes, ShrinkKeepsThePrefix) {
  platform::SecretBytes bytes(5);
  std::copy_n("hello", 5, bytes.data());
  // Going from 5 to 2 zeroes indexes 2 to 4 but keeps the allocation, so reading index 3 below
  // stays within the buffer.
  bytes.shrink(2);
  EXPECT_EQ(bytes.text(), "he");
  EXPECT_EQ(bytes.data()[3], 0) << "the dropped bytes are wiped at once";
  platform::SecretBytes moved = std::move(bytes);
  EXPECT_EQ(moved.text(), "he");
  // The source must report size 0, since its buffer now belongs to the other object.
  EXPECT_EQ(bytes.size(), 0u);
}

}  // namespace
