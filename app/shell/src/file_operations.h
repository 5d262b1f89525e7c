#pragma once
// Saving export files: the save dialog hands out paths, and the file writes
// go only to a path the dialog returned in this run of the program, so a page
// can never write anywhere else.

#include <filesystem>
#include <set>
#include <string>

#include "operations.h"

namespace app_shell {

class SaveGrants {
 public:
  void grant(const std::filesystem::path& path);
  bool allows(const std::filesystem::path& path) const;

 private:
  std::set<std::filesystem::path> paths_;
};

// "shell:fs.writeTextFile" {path, contents} and "shell:fs.writeFile"
// {path, data (base64)}; both answer null.
void register_file_operations(OperationTable& table, const SaveGrants& grants);

// The refusal of a write to a path the save dialog did not return.
inline constexpr std::string_view kPathNotGrantedText =
    "files can be written only to a path chosen in the save dialog";

}  // namespace app_shell
