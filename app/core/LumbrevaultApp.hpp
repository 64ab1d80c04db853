// The application object: palette, first window and event loop.
#pragma once

namespace lv {

// Runs the desktop application until its last window closes; returns the exit status.
int runLumbrevault(int argc, char **argv);

} // namespace lv
