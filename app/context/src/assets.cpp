/*
 * Answers page requests out of the packed table. A request runs through the path lookup, falls
 * back to the entry document when nothing matches, and is then decompressed in full and labelled
 * with a media type. Nothing is cached, so serving the same path twice decompresses it twice. The
 * table is only borrowed through a span, while a served answer owns its strings and can outlive
 * it. The compressor here writes the streams that the decompressor reads back.
 */
#include "app_context/assets.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <array>
#include <stdexcept>
#include <utility>

#include "platform/text.h"

namespace app_context {

// A linear scan with byte-for-byte comparison: case matters, and of two entries with the same path
// the first wins. The pointer leads into the storage behind the span, so it lasts as long as that
// storage does, not as long as this AssetTable.
const PackedAsset* AssetTable::find(std::string_view path) const {
  for (const auto& asset : assets_) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

platform::Result<ServedAsset> AssetTable::serve(std::string_view path) const {
  const PackedAsset* asset = find(path);
  // The fallback also covers a mistyped asset path: a request for a script that is not packed
  // succeeds with the entry document's HTML.
  if (!asset) asset = find(kEntryDocument);
  if (!asset) return platform::error("the packed interface has no entry document");
  auto bytes = decompress_asset(asset->data, asset->size);
  // The prefix names the asset that was read, not the request: a damaged entry document asked for
  // as "/queue" reports "/index.html: brotli: ...".
  if (!bytes) return platform::error(std::string(asset->path) + ": " + bytes.error());
  // The type must come from the asset's own path. The request "/customer-display" has no extension
  // and would turn the entry document into application/octet-stream.
  return ServedAsset{std::string(asset->path), mime_type_for(asset->path), std::move(bytes.value())};
}

std::string mime_type_for(std::string_view path) {
  // Endings carry their dot and stay in lower case, because they are compared with the lowercased
  // extension. The array size has to grow with the list.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot counts only in the last path segment. In "/dir.v2/file" the dot is at 4 and the last
  // slash at 7, so the file has no extension; "/a.min.js" yields ".js".
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string extension = platform::ascii_lower(path.substr(dot));
    for (const auto& [ending, type] : kTypes) {
      if (ending == extension) return std::string(type);
    }
  }
  return "application/octet-stream";
}

bool is_html(std::string_view mime_type) { return mime_type == "text/html"; }

std::string compress_asset(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written, which the
  // final resize cuts the buffer to.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli could not compress the asset");
  }
  out.resize(size);
  return out;
}

// The caller does not know the decompressed size, so the output is drained through a 64 KiB chunk:
// 150 KiB of content is appended as 64, 64 and 22 KiB.
platform::Result<std::string> decompress_asset(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return platform::error("out of memory");
  std::string out;
  std::array<uint8_t, 64 * 1024> chunk{};
  std::size_t available_in = size;
  const uint8_t* next_in = data;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // All input is offered at once, so a decoder asking for more input means the stream ended early;
  // that leaves the loop just as success and error do. The input position carries over between
  // rounds, while the output position restarts at the front of the chunk.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = chunk.size();
    uint8_t* next_out = chunk.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
  }
  // Bytes left over after the end of the stream also reject the asset.
  const bool complete = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
  // The error code lives in the decoder state, so the reason is copied out before the state is
  // destroyed.
  std::string reason = result == BROTLI_DECODER_RESULT_ERROR
                           ? BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state))
                           : "truncated data";
  BrotliDecoderDestroyInstance(state);
  if (!complete) return platform::error("brotli: " + reason);
  return out;
}

}  // namespace app_context
