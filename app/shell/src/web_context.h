#pragma once
// The one web context of the program: the packed interface's scheme, the
// persistent storage that every window shares, the trusted certificate of
// the local hosted-service stand-in, and WebDriver automation.

#include <webkit2/webkit2.h>

#include <functional>

#include "app_context/context.h"
#include "app_shell/shell.h"

namespace app_shell {

// `automation_view` answers the view a WebDriver session drives.
WebKitWebContext* create_web_context(const app_context::AppContext& context, const ShellOptions& options,
                                     std::function<WebKitWebView*()> automation_view);

}  // namespace app_shell
