// The command line as a desktop program answers it: help, version and a refusal before anything
// starts (no display needed), and an option nobody knows refused instead of ignored.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QCommandLineParser;

namespace lv {

// Everything after it goes to Qt WebEngine's Chromium unread, as Qt WebEngine's own convention has it.
inline constexpr const char *kWebEngineArgsOption = "--webEngineArgs";

// The program's own options (help, version, the two verification modes, the paper-ledger folder, the
// Chromium pass-through), and Qt's own accepted but listed only by --help-all.
void describeCommandLine(QCommandLineParser &parser);

// Before any application object exists, so it works without a display: -h/--help prints the
// program's options and --help-all Qt's as well, both ending the process with 0; -v/--version prints
// "lumbrevault " and `version` and returns 0; a refused line prints its one-line refusal and returns 2; a line
// that runs but finds no display (missingDisplay) says so and returns 1. Nothing when the program should start.
std::optional<int> answerCommandLine(int argc, char **argv, const QString &version);

// The arguments before --webEngineArgs: what the program and Qt read; the rest is Chromium's.
QStringList programArguments(const QStringList &arguments);

// What is wrong with the whole command line (program name first): an unknown option, a folder
// option written as "--option=value", which the program reads only as two arguments, or a paper-ledger
// folder that paperValidationDirectory refuses. Nothing when the line can run.
std::optional<QString> refusedCommandLine(const QStringList &arguments);

// Why no window can open (program name first), when the platform (from "-platform", else
// QT_QPA_PLATFORM, else Qt's choice) draws on a display server: neither DISPLAY nor WAYLAND_DISPLAY nor
// "-display" is set, or no display Qt would try accepts a connection ("cannot connect to display :0").
// Nothing when one answers or a platform such as offscreen needs none.
std::optional<QString> missingDisplay(const QStringList &arguments);

// "0.1.0+41": the release and the build it carries; a missing build leaves the release alone and a
// missing release reads "development".
QString versionAndBuild(const std::optional<QString> &version, const std::optional<QString> &build);

} // namespace lv
