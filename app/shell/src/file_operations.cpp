/*
 * Writes export files for pages, limited to the paths held in the save grants. Both operations end
 * in the same write step, which checks the path first and then replaces the file atomically; they
 * differ only in how the content arrives, as text or as base64.
 */
#include "file_operations.h"

#include <glib.h>

#include "platform/files.h"

namespace app_shell {

namespace fs = std::filesystem;

// Paths are stored and looked up in normal form, so /a/./b/../c.csv and /a/c.csv count as the same
// grant.
void SaveGrants::grant(const fs::path& path) { paths_.insert(path.lexically_normal()); }

bool SaveGrants::allows(const fs::path& path) const {
  return path.is_absolute() && paths_.count(path.lexically_normal()) > 0;
}

namespace {

commands::Answer write(const SaveGrants& grants, const std::string& path, std::string_view bytes) {
  if (!grants.allows(path)) return commands::Answer::failure(std::string(kPathNotGrantedText));
  auto written = platform::write_file_atomically(path, bytes);
  if (!written) return commands::Answer::failure(written.error());
  return commands::Answer::null();
}

}  // namespace

void register_file_operations(OperationTable& table, const SaveGrants& grants) {
  table.add("shell:fs.writeTextFile", [&grants](commands::CallArgs& args, const commands::Reply& reply) {
    const auto path = args.required<std::string>("path");
    const auto contents = args.required<std::string>("contents");
    reply(write(grants, path, contents));
  });
  table.add("shell:fs.writeFile", [&grants](commands::CallArgs& args, const commands::Reply& reply) {
    const auto path = args.required<std::string>("path");
    const auto data = args.required<std::string>("data");
    gsize size = 0;
    guchar* bytes = g_base64_decode(data.c_str(), &size);
    // Built with the decoded size, so zero bytes inside the data are kept.
    const std::string decoded(reinterpret_cast<const char*>(bytes), size);
    g_free(bytes);
    reply(write(grants, path, decoded));
  });
}

}  // namespace app_shell
