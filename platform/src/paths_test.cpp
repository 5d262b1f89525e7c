/*
 * Checks where the configuration and data folders end up for different values of HOME and the XDG
 * variables. Each test sets the process environment through scoped guards, which put the earlier
 * values back when their block ends.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class Env {
 public:
  // A null value unsets the variable. The name is kept as a pointer, so it must outlive the guard;
  // string literals do.
  Env(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~Env() {
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }
 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppDirs, FollowTheXdgVariablesAndFallBackToHome) {
  Env home("HOME", "/home/cashier");
  {
    Env config("XDG_CONFIG_HOME", "/cfg");
    Env data("XDG_DATA_HOME", "/data");
    EXPECT_EQ(platform::app_config_dir().value(), "/cfg/local.mirelund.posapp");
    EXPECT_EQ(platform::app_data_dir().value(), "/data/local.mirelund.posapp");
  }
  {
    Env config("XDG_CONFIG_HOME", "relative/cfg");  // relative values are ignored
    Env data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(platform::app_config_dir().value(), "/home/cashier/.config/local.mirelund.posapp");
    EXPECT_EQ(platform::app_data_dir().value(), "/home/cashier/.local/share/local.mirelund.posapp");
  }
}

TEST(AppDirs, WithoutAnyBaseFolderTheFailureIsUnknownPath) {
  Env home("HOME", nullptr);
  Env config("XDG_CONFIG_HOME", nullptr);
  // An empty value counts as unset, so this too falls through to the missing HOME.
  Env data("XDG_DATA_HOME", "");
  EXPECT_EQ(platform::app_config_dir().error(), "unknown path");
  EXPECT_EQ(platform::app_data_dir().error(), "unknown path");
}

}  // namespace
