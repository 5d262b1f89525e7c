#pragma once
// GTK and WebKit are used from the thread that runs the event loop only.

#include <functional>

namespace app_shell {

// Runs `work` on the thread that runs the default GLib main context: at once
// when called from that thread while it runs the loop, else queued for the
// loop's next turn. It never runs on the calling thread otherwise, not even
// while no loop runs (before the loop starts, or as the program ends).
void post_to_main(std::function<void()> work);

}  // namespace app_shell
