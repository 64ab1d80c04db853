// The command line as a desktop program answers it: help and version before anything starts, and an
// option nobody knows refused instead of ignored.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QCommandLineParser;

namespace lv {

// The program's own options (help, version, the two verification modes, the paper-ledger folder).
void describeCommandLine(QCommandLineParser &parser);

// Before any application object exists: with -h/--help/--help-all, prints the options (Qt's own
// among them) and ends the process with 0; with -v/--version, prints "Lumbrevault " and `versionAndBuild` and returns 0.
// Nothing for any other command line; unknown options are left to refusedCommandLine.
std::optional<int> answerInformationalOptions(int argc, char **argv, const QString &versionAndBuild);

// What is wrong with the arguments left after the application took Qt's own: an unknown option, or a
// folder option written as "--option=value", which the program reads only as two arguments. Nothing
// when the line can run (a missing folder is left to the options' own messages).
std::optional<QString> refusedCommandLine(const QStringList &arguments);

// "0.1.0 (41)": a missing version reads "development" and a missing build "unpackaged".
QString versionAndBuild(const std::optional<QString> &version, const std::optional<QString> &build);

} // namespace lv
