/*
 * Drives the shell's file writes through an operation table, the way a page's call would reach
 * them. The fixture registers the operations over one shared grant list, and each test grants some
 * paths, sends a named call with JSON arguments, then checks both the answer's text and what is on
 * disk. A path has to be granted before the call that writes to it.
 */
#include "file_operations.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "commands/application.h"
#include "platform/files.h"

namespace app_shell {
namespace {

namespace fs = std::filesystem;

struct Writes : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("file_operations_" + std::to_string(getpid()));
  SaveGrants grants;
  OperationTable table;
  commands::Application app;

  void SetUp() override {
    fs::create_directories(dir);
    register_file_operations(table, grants);
  }
  void TearDown() override { fs::remove_all(dir); }

  // The reply writes into a local by reference, so this helper suits operations that answer before
  // run() returns. If none came, the caller would see the failure "no answer".
  commands::Answer call(const std::string& name, nlohmann::json args) {
    commands::Answer answer = commands::Answer::failure("no answer");
    commands::Call c{name, std::move(args), &app, commands::Window{"main"},
                     commands::Reply([&answer](commands::Answer a) { answer = std::move(a); })};
    table.run(c);
    return answer;
  }
};

TEST_F(Writes, TextAndBytesGoToTheChosenPathExactly) {
  const fs::path csv = dir / "매출_store_2025-01.csv";
  const fs::path xlsx = dir / "prepaid_history.xlsx";
  grants.grant(csv);
  grants.grant(xlsx);

  // The literal is split after \xBF because a hex escape takes every hex digit that follows, and
  // the `a` of "a,b" would be read as part of it.
  auto text = call("shell:fs.writeTextFile", {{"path", csv.string()}, {"contents", "\xEF\xBB\xBF" "a,b\r\n\"x\",1"}});
  ASSERT_TRUE(text.ok()) << text.text();
  EXPECT_EQ(text.text(), "null");
  EXPECT_EQ(*platform::read_file(csv), "\xEF\xBB\xBF" "a,b\r\n\"x\",1");

  // "PK\x03\x04\x00\xff" as the bridge sends it: base64.
  auto bytes = call("shell:fs.writeFile", {{"path", (dir / "." / "prepaid_history.xlsx").string()}, {"data", "UEsDBAD/"}});
  ASSERT_TRUE(bytes.ok()) << bytes.text();
  // The length is given because the fifth byte is zero: built from the pointer alone, the string
  // would end after "PK\x03\x04".
  EXPECT_EQ(*platform::read_file(xlsx), std::string("PK\x03\x04\x00\xff", 6));
}

TEST_F(Writes, AnyOtherPathIsRefusedAndNothingIsWritten) {
  grants.grant(dir / "export.csv");
  // In turn: a sibling of the granted file, the same sibling reached through `..`, the granted
  // name as a relative path, and a path below the granted file.
  for (const fs::path& path : {dir / "other.csv", dir / "sub" / ".." / "other.csv", fs::path("export.csv"),
                               fs::path(dir.string() + "/export.csv/x")}) {
    auto answer = call("shell:fs.writeTextFile", {{"path", path.string()}, {"contents", "x"}});
    EXPECT_FALSE(answer.ok()) << path;
    EXPECT_EQ(answer.text(), kPathNotGrantedText);
  }
  auto bytes = call("shell:fs.writeFile", {{"path", (dir / "x.xlsx").string()}, {"data", "AA=="}});
  EXPECT_EQ(bytes.text(), kPathNotGrantedText);
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(Writes, ArgumentsAreReadLikeCommandArguments) {
  // This path is not granted either, yet the answer names the missing key: arguments are read
  // before the grant is checked.
  auto missing = call("shell:fs.writeTextFile", {{"path", "/tmp/x"}});
  EXPECT_EQ(missing.text(),
            "invalid args `contents` for command `shell:fs.writeTextFile`: command shell:fs.writeTextFile missing "
            "required key contents");
  auto unknown = call("shell:fs.remove", {{"path", "/tmp/x"}});
  EXPECT_EQ(unknown.text(), "Command shell:fs.remove not found");
}

}  // namespace
}  // namespace app_shell
