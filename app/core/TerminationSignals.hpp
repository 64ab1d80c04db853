// The end of the process by a signal (the desktop session ending, a service stop, Ctrl+C, a closed
// terminal) taken as the program's ordinary quit.
#pragma once

class QCoreApplication;

namespace lv {

// From the call on, SIGTERM, SIGINT and SIGHUP quit `app` as its Quit command does instead of ending
// the process where it stands, and every quit of `app` first writes what the settings suites still
// hold, so a change made just before the signal is on disk and what the process holds (the instance
// lock) is let go as it unwinds. A second such signal while the first waits ends the process at once,
// for an event loop that does not turn. Call once, from the GUI thread.
void quitOnTerminationSignals(QCoreApplication &app);

} // namespace lv
