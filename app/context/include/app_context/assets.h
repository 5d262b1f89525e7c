#pragma once
// The web interface packed into the program: each file of the web build,
// brotli-compressed at build time, looked up by its path when a page asks for
// it and decompressed on the way out.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace app_context {

struct PackedAsset {
  std::string_view path;  // "/index.html", "/assets/index-….js"
  const unsigned char* data;
  std::size_t size;
};

// The table the build generates from the web build.
std::span<const PackedAsset> packed_web_assets();

inline constexpr std::string_view kEntryDocument = "/index.html";

// What a request is answered with.
struct ServedAsset {
  std::string path;  // the asset that answers (the entry document for unknown paths)
  std::string mime_type;
  std::string bytes;  // decompressed
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const PackedAsset> assets) : assets_(assets) {}

  bool contains(std::string_view path) const { return find(path) != nullptr; }

  // By exact path. "/" and every path that is not in the table (the
  // interface's own routes such as "/customer-display") answer the entry
  // document, so that a window can open directly on a route.
  platform::Result<ServedAsset> serve(std::string_view path) const;

 private:
  const PackedAsset* find(std::string_view path) const;
  std::span<const PackedAsset> assets_;
};

// The media type a browser needs for the file's kind, by its extension. Text
// is UTF-8 throughout: the entry document says so itself and module scripts
// are always read as UTF-8.
std::string mime_type_for(std::string_view path);

bool is_html(std::string_view mime_type);

// Brotli at its best ratio, as the build packs the assets.
std::string compress_asset(std::string_view bytes);
platform::Result<std::string> decompress_asset(const unsigned char* data, std::size_t size);

}  // namespace app_context
