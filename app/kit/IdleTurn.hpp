// Work that waits for the event loop to have served what the user did meanwhile.
#pragma once

#include <QObject>

#include <functional>

namespace lv {

// Calls `work` on the GUI thread once the event loop has gone to wait twice since the call: input that
// arrived before (or during) the wait, and what it posted in turn (its paint), are served first. A loop
// that reports going to wait on every pass (the GLib one) still runs one whole pass in between. Nothing
// runs once `context` is destroyed; without an event dispatcher the work runs on the next timer turn.
void runOnIdleTurn(QObject &context, std::function<void()> work);

} // namespace lv
