/*
 * Pins down the values and refusals of the application context. The policy tests compare the
 * release text in full and look for the development additions inside the longer text. The builder
 * tests pass tiny tables compressed in memory, one with an entry document and one without, and the
 * label test goes through accepted and rejected names. Each table points into a local string that
 * has to live as long as the context built over it.
 */
#include "app_context/context.h"

#include <gtest/gtest.h>

namespace app_context {
namespace {

TEST(ContentSecurityPolicy, ReleasePolicyDirectiveByDirective) {
  // Compares the entire string, so order, spacing and the missing final semicolon count as well. A
  // change to any directive has to be made here too.
  EXPECT_EQ(content_security_policy(false),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' https: data: blob:; font-src 'self' data:; connect-src 'self' https: wss: ws:; "
            "media-src 'self' data: blob:; object-src 'none'; base-uri 'none'; frame-src 'none'; "
            "frame-ancestors 'none'; form-action 'self'");
}

TEST(ContentSecurityPolicy, DevelopmentAddsEvalAndTheDevelopmentServerOnly) {
  const std::string development = content_security_policy(true);
  // The semicolon in the searched text closes the directive, so an additional script source after
  // 'unsafe-eval' would fail the test.
  EXPECT_NE(development.find("script-src 'self' 'unsafe-eval';"), std::string::npos);
  EXPECT_NE(development.find("connect-src 'self' https: wss: ws: http://localhost:* ws://localhost:*;"),
            std::string::npos);
  // Style elements created at run time stay admitted: no nonce ever joins
  // 'unsafe-inline'.
  EXPECT_EQ(development.find("nonce"), std::string::npos);
  // The reverse check: the development allowance must not leak into the release policy.
  EXPECT_EQ(content_security_policy(false).find("unsafe-eval"), std::string::npos);
}

TEST(BuildAppContext, IdentityWindowAndGrants) {
  const std::string entry = compress_asset("<!doctype html>");
  // The entry borrows the compressed bytes, which is why they sit in a named string and not in a
  // temporary.
  const PackedAsset table[] = {{"/index.html", reinterpret_cast<const unsigned char*>(entry.data()), entry.size()}};
  const AppContext context = build_app_context(table, false);
  EXPECT_EQ(context.identity.product_name, "Mirelund POS");
  EXPECT_EQ(context.identity.version, "0.2.260");
  EXPECT_EQ(context.identity.identifier, "local.mirelund.posapp");
  EXPECT_EQ(context.main_window.label, "main");
  EXPECT_EQ(context.main_window.path, "/");
  EXPECT_EQ(context.main_window.title, "Mirelund POS");
  EXPECT_EQ(context.main_window.width, 1280);
  EXPECT_EQ(context.main_window.height, 800);
  EXPECT_EQ(context.main_window.min_width, 1024);
  EXPECT_EQ(context.main_window.min_height, 768);
  EXPECT_TRUE(context.main_window.maximized);
  EXPECT_TRUE(context.capabilities.grants("main"));
  EXPECT_TRUE(context.capabilities.grants("customer-display"));
  // Near misses show that grants compare whole labels: different case, a granted name with a
  // suffix, and the empty label all get nothing.
  EXPECT_FALSE(context.capabilities.grants("Main"));
  EXPECT_FALSE(context.capabilities.grants("customer-display-2"));
  EXPECT_FALSE(context.capabilities.grants(""));
}

TEST(BuildAppContext, AnInterfaceWithoutEntryDocumentIsABuildDefect) {
  const std::string script = compress_asset("1");
  // The table is not empty and its asset is sound; only the missing "/index.html" can cause the
  // throw.
  const PackedAsset table[] = {{"/a.js", reinterpret_cast<const unsigned char*>(script.data()), script.size()}};
  EXPECT_THROW(build_app_context(table, false), std::logic_error);
}

TEST(BuildAppContext, AnUpdateEndpointThatIsNotHttpsIsABuildDefect) {
  const std::string entry = compress_asset("<!doctype html>");
  const PackedAsset table[] = {{"/index.html", reinterpret_cast<const unsigned char*>(entry.data()), entry.size()}};
  const AppContext context =
      build_app_context(table, false, {.endpoint = "https://updates.example/prod-latest-pos.json", .public_key = "k"});
  EXPECT_EQ(context.updater.endpoint, "https://updates.example/prod-latest-pos.json");
  // Leaving the updater argument out gives an empty endpoint, which must build without throwing.
  EXPECT_EQ(build_app_context(table, false).updater.endpoint, "");
  // Each address fails in its own way: the wrong scheme, the bare 8-character scheme with no host,
  // and no scheme at all.
  for (const char* endpoint : {"http://updates.example/prod-latest-pos.json", "https://", "updates.example"}) {
    EXPECT_THROW(build_app_context(table, false, {.endpoint = endpoint}), std::logic_error) << endpoint;
  }
}

TEST(WindowLabel, LettersDigitsAndFourMarks) {
  // "a/b:c_d-1" holds all four permitted marks together with letters and a digit.
  for (const char* valid : {"main", "customer-display", "a/b:c_d-1"}) EXPECT_TRUE(is_valid_window_label(valid)) << valid;
  // The rejected names cover the empty label, a space, non-ASCII letters, a dot, and a trailing
  // newline that would be easy to miss in a message.
  for (const char* invalid : {"", "a b", "주문", "a.b", "a\n"}) EXPECT_FALSE(is_valid_window_label(invalid)) << invalid;
}

}  // namespace
}  // namespace app_context
