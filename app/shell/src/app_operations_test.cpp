/*
 * Checks two limits on what a page may pass to the shell: which addresses can be opened and which
 * names its events may carry.
 */
#include <gtest/gtest.h>

#include "shell_operations.h"

namespace app_shell {
namespace {

TEST(Opener, OnlyHttpsAddressesWithAHost) {
  for (const char* url : {"https://install.mirelund.example/pos", "HTTPS://example.com", "https://127.0.0.1:8443/x?y#z"}) {
    EXPECT_TRUE(is_openable_address(url)) << url;
  }
  for (const char* url : {"", "http://example.com", "file:///etc/passwd", "https:///path", "javascript:alert(1)",
                          "example.com", "ftp://example.com", "https://exa mple.com", "-e https://x"}) {
    EXPECT_FALSE(is_openable_address(url)) << url;
  }
}

TEST(PageEvents, NamesOfPagesNeverPoseAsTheShell) {
  for (const char* name : {"customer-display-event", "pos:sync", "a/b_c"}) EXPECT_TRUE(is_valid_page_event_name(name));
  // A colon alone is allowed, as pos:sync shows; the prefix "shell:" is refused, and so are
  // blanks, dots and letters outside ASCII.
  for (const char* name : {"", "shell:window.closed", "shell:x", "a b", "이벤트", "a.b"}) EXPECT_FALSE(is_valid_page_event_name(name));
}

}  // namespace
}  // namespace app_shell
