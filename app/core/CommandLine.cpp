// The command line as a desktop program answers it: help and version before anything starts, and an
// option nobody knows refused instead of ignored.
#include "app/core/CommandLine.hpp"

#include "app/core/LaunchOptions.hpp"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>

namespace lv {

namespace {

const QStringList &folderOptions() {
  static const QStringList names{QString::fromLatin1(kVerifyNativeWorkflowsOption).mid(2),
                                 QString::fromLatin1(kVerifyFreeWorkflowsOption).mid(2),
                                 QString::fromLatin1(kPaperValidationRootOption).mid(2)};
  return names;
}

bool asksFor(int argc, char **argv, std::initializer_list<const char *> names) {
  for (int index = 1; index < argc; ++index)
    for (const char *name : names)
      if (qstrcmp(argv[index], name) == 0)
        return true;
  return false;
}

} // namespace

void describeCommandLine(QCommandLineParser &parser) {
  parser.setApplicationDescription(
      QStringLiteral("Lumbrevault, a desktop investment-research workbench.\n"
                     "State lives in $XDG_DATA_HOME/Lumbrevault, settings in $XDG_CONFIG_HOME/Lumbrevault and "
                     "provider keys in the desktop Secret Service."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOption({folderOptions()[0],
                    QStringLiteral("Run the self-verification of the native workflows instead of the normal "
                                   "start, with its evidence in <folder> (absolute); exits with its result."),
                    QStringLiteral("folder")});
  parser.addOption({folderOptions()[1],
                    QStringLiteral("The same for the free-source workflows."), QStringLiteral("folder")});
  parser.addOption({folderOptions()[2],
                    QStringLiteral("Keep the paper ledger in <folder> (absolute) for this run, apart from the "
                                   "real one."),
                    QStringLiteral("folder")});
}

std::optional<int> answerInformationalOptions(int argc, char **argv, const QString &versionAndBuild) {
  if (asksFor(argc, argv, {"-v", "--version"}) && !asksFor(argc, argv, {"-h", "--help", "--help-all"})) {
    std::printf("Lumbrevault %s\n", versionAndBuild.toLocal8Bit().constData());
    return 0;
  }
  if (!asksFor(argc, argv, {"-h", "--help", "--help-all"}))
    return std::nullopt;
  // Qt lists its own options only through a running application of the widget kind; an offscreen one
  // opens no window and needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int quietArgc = 1;
  QApplication app(quietArgc, argv);
  QApplication::setApplicationName(QStringLiteral("lumbrevault"));
  QCommandLineParser parser;
  describeCommandLine(parser);
  parser.process(QStringList{QApplication::applicationFilePath(), QStringLiteral("--help-all")});
  return 0; // process() has printed the help and ended the process
}

std::optional<QString> refusedCommandLine(const QStringList &arguments) {
  QCommandLineParser parser;
  describeCommandLine(parser);
  parser.parse(arguments);
  const QStringList unknown = parser.unknownOptionNames();
  if (!unknown.isEmpty()) {
    const QString shown = (unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + unknown.first();
    return QStringLiteral("lumbrevault: unknown option '%1'. Try 'lumbrevault --help' for the options.").arg(shown);
  }
  for (qsizetype index = 1; index < arguments.size(); ++index)
    for (const QString &name : folderOptions())
      if (arguments[index].startsWith(QStringLiteral("--") + name + u'='))
        return QStringLiteral("lumbrevault: give the folder of --%1 as the next argument, not after '='. "
                              "Try 'lumbrevault --help' for the options.")
            .arg(name);
  return std::nullopt;
}

QString versionAndBuild(const std::optional<QString> &version, const std::optional<QString> &build) {
  return QStringLiteral("%1 (%2)")
      .arg(version.value_or(QStringLiteral("development")), build.value_or(QStringLiteral("unpackaged")));
}

} // namespace lv
