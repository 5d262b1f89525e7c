/*
 * Checks the asset table at two levels. Small fixtures compressed in memory cover lookup, the
 * fallback to the entry document, damaged data and media types. The last test then walks the web
 * build's directory on disk and compares each file with what the generated table serves. The
 * tables hold only pointers into compressed strings, so those strings have to stay alive and
 * unchanged while a table is in use.
 */
#include "app_context/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace app_context {
namespace {

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps the platform from translating line endings, which would spoil the byte
  // comparison.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Owns the compressed bytes that the table's entries point into, so a fixture must outlive each
// table made from it. The script holds Korean text so that multi-byte UTF-8 makes the round trip
// too.
struct Fixture {
  std::string entry = compress_asset("<!doctype html><title>entry</title>");
  std::string script = compress_asset("console.log('한글');");
  std::vector<PackedAsset> table() const {
    return {{"/index.html", reinterpret_cast<const unsigned char*>(entry.data()), entry.size()},
            {"/assets/index-1.js", reinterpret_cast<const unsigned char*>(script.data()), script.size()}};
  }
};

TEST(AssetTable, ServesExactPathsAndTheEntryDocumentForEveryOtherPath) {
  Fixture fixture;
  // Kept in a named variable because AssetTable stores only a span over the vector.
  const auto table = fixture.table();
  AssetTable assets(table);
  // The served path tells a direct hit from the fallback. "/assets/INDEX-1.js" differs from a
  // packed path only in case and must still fall back.
  struct Case {
    const char* request;
    const char* served;
    const char* mime;
    const char* bytes;
  } cases[] = {
      {"/assets/index-1.js", "/assets/index-1.js", "text/javascript", "console.log('한글');"},
      {"/index.html", "/index.html", "text/html", "<!doctype html><title>entry</title>"},
      {"/", "/index.html", "text/html", "<!doctype html><title>entry</title>"},
      {"/customer-display", "/index.html", "text/html", "<!doctype html><title>entry</title>"},
      {"/queue", "/index.html", "text/html", "<!doctype html><title>entry</title>"},
      {"/assets/INDEX-1.js", "/index.html", "text/html", "<!doctype html><title>entry</title>"},
  };
  for (const auto& c : cases) {
    auto served = assets.serve(c.request);
    ASSERT_TRUE(served) << c.request << ": " << served.error();
    EXPECT_EQ(served->path, c.served) << c.request;
    EXPECT_EQ(served->mime_type, c.mime) << c.request;
    EXPECT_EQ(served->bytes, c.bytes) << c.request;
  }
}

TEST(AssetTable, DamagedPackedBytesAreAnErrorNotAGarbledPage) {
  Fixture fixture;
  // Cutting the stream has to come before the table is built, since each entry records pointer and
  // size at that moment.
  fixture.entry.resize(fixture.entry.size() / 2);
  const auto table = fixture.table();
  auto served = AssetTable(table).serve("/");
  ASSERT_FALSE(served);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // text after it is left open because it depends on how the decoder stops.
  EXPECT_EQ(served.error().rfind("/index.html: brotli: ", 0), 0u) << served.error();
}

TEST(MimeType, FollowsTheExtensionCaseInsensitively) {
  // "/assets/a.CSS" exercises the lowercasing, and "/dir.v2/file" a dot that belongs to a
  // directory and not to the file.
  struct Case {
    const char* path;
    const char* mime;
  } cases[] = {
      {"/index.html", "text/html"},         {"/assets/a.js", "text/javascript"},
      {"/assets/a.CSS", "text/css"},        {"/favicon.svg", "image/svg+xml"},
      {"/pay-icons/kakaopay.png", "image/png"}, {"/sounds/mirelund-order.wav", "audio/wav"},
      {"/fonts/a.woff2", "font/woff2"},     {"/a.json", "application/json"},
      {"/no-extension", "application/octet-stream"}, {"/dir.v2/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path), c.mime) << c.path;
}

// The table the build packs holds the web build's files byte for byte.
TEST(PackedWebAssets, HoldTheWebBuildByteForByte) {
  const std::filesystem::path dist = MIRELUND_WEB_DIST;
  AssetTable assets(packed_web_assets());
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // The generic form uses forward slashes on every platform, and the added leading slash matches
    // the table's keys: assets/a.js under the build directory becomes "/assets/a.js".
    const std::string path = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
    auto served = assets.serve(path);
    ASSERT_TRUE(served) << path;
    // Without this check a file missing from the table would show up only as differing bytes,
    // because serving falls back to the entry document instead of failing.
    EXPECT_EQ(served->path, path);
    EXPECT_EQ(served->bytes, read_file(entry.path())) << path;
  }
  // The loop proves that each file is packed; the equal count rules out additional table entries
  // that have no file behind them.
  EXPECT_EQ(packed_web_assets().size(), files);
  EXPECT_TRUE(assets.contains("/index.html"));
}

}  // namespace
}  // namespace app_context
