// The end of the process by a signal (the desktop session ending, a service stop, Ctrl+C, a closed
// terminal) taken as the program's ordinary quit.
#pragma once

#include <chrono>

class QCoreApplication;

namespace lv {

// How long a quit asked for by a signal may take before the process is ended where it stands: the
// time a service manager gives a stopping unit before it kills it.
inline constexpr std::chrono::milliseconds kQuitSignalGrace{90'000};

// From the call on, SIGTERM, SIGINT and SIGHUP quit `app` as its Quit command does instead of ending
// the process where it stands, and every quit of `app` first writes what the settings suites still
// hold, so a change made just before the signal is on disk and what the process holds (the instance
// lock) is let go as it unwinds. Any number of further signals while that quit is under way ask for
// the same quit (TERM then HUP is one service stop); only a quit still unfinished `grace` after the
// first signal, an event loop that does not turn, ends the process by that signal. Call once, from
// the GUI thread.
void quitOnTerminationSignals(QCoreApplication &app, std::chrono::milliseconds grace = kQuitSignalGrace);

} // namespace lv
