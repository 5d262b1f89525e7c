#pragma once
// GTK and WebKit are used from the thread that runs the event loop only.

#include <functional>

namespace app_shell {

// Runs `work` on the default GLib main context: at once when called from
// the thread that owns it, else at its next turn.
void post_to_main(std::function<void()> work);

}  // namespace app_shell
