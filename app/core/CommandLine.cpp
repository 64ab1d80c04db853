// The command line as a desktop program answers it: help, version and a refusal before anything
// starts (no display needed), and an option nobody knows refused instead of ignored.
#include "app/core/CommandLine.hpp"

#include "app/core/DisplayConnection.hpp"
#include "app/core/LaunchOptions.hpp"
#include "core/foundation/SelectionError.hpp"

#include <QApplication>
#include <QCommandLineParser>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace lv {

namespace {

const QStringList &folderOptions() {
  static const QStringList names{QString::fromLatin1(kVerifyNativeWorkflowsOption).mid(2),
                                 QString::fromLatin1(kVerifyFreeWorkflowsOption).mid(2),
                                 QString::fromLatin1(kPaperValidationRootOption).mid(2)};
  return names;
}

// What QGuiApplication, QApplication and the X11 platform take out of the command line themselves,
// with one dash or two. They are known here so a line can be judged before Qt has seen it.
void acceptQtOptions(QCommandLineParser &parser) {
  const char *const withValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                   "geometry", "qwindowtitle", "title", "qwindowicon", "icon", "display", "name",
                                   "session", "style", "stylesheet", "qmljsdebugger", "visual", "dialogs"};
  const char *const flags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability", "cmap"};
  for (const char *name : withValue) {
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char *name : flags) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

bool asksFor(const QStringList &arguments, std::initializer_list<const char *> names) {
  for (qsizetype index = 1; index < arguments.size(); ++index)
    for (const char *name : names)
      if (arguments[index] == QLatin1String(name))
        return true;
  return false;
}

// The value after the last "-name" or "--name", or the empty text.
QString optionValue(const QStringList &arguments, const char *name) {
  QString value;
  for (qsizetype index = 1; index + 1 < arguments.size(); ++index)
    if (arguments[index] == QLatin1Char('-') + QLatin1String(name) ||
        arguments[index] == QStringLiteral("--") + QLatin1String(name))
      value = arguments[index + 1];
  return value;
}

// Platforms that draw into a display server; every other one (offscreen, minimal, vnc, eglfs,
// linuxfb, ...) needs none.
bool drawsOnDisplayServer(const QString &platform) {
  const QString name = platform.section(u':', 0, 0).trimmed();
  return name.isEmpty() || name == QLatin1String("xcb") || name.startsWith(QLatin1String("wayland"));
}

} // namespace

void describeCommandLine(QCommandLineParser &parser) {
  parser.setApplicationDescription(
      QStringLiteral("Lumbrevault, a desktop investment-research workbench.\n"
                     "State lives in $XDG_DATA_HOME/Lumbrevault, settings in $XDG_CONFIG_HOME/Lumbrevault and "
                     "provider keys in the desktop Secret Service."));
  // "-platform" is one option, as Qt reads it, not six letters.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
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
  parser.addOption({QString::fromLatin1(kWebEngineArgsOption).mid(2),
                    QStringLiteral("Give every argument after it to the web chart's Chromium, for example "
                                   "--webEngineArgs --disable-gpu; it comes last.")});
  acceptQtOptions(parser);
}

QStringList programArguments(const QStringList &arguments) {
  const qsizetype cut = arguments.indexOf(QString::fromLatin1(kWebEngineArgsOption));
  return cut < 0 ? arguments : arguments.first(cut);
}

std::optional<int> answerCommandLine(int argc, char **argv, const QString &version) {
  QStringList arguments;
  for (int index = 0; index < argc; ++index)
    arguments.append(QString::fromLocal8Bit(argv[index]));
  arguments = programArguments(arguments);
  const bool help = asksFor(arguments, {"-h", "--help", "-?"});
  const bool helpAll = asksFor(arguments, {"--help-all"});
  if (asksFor(arguments, {"-v", "--version"}) && !help && !helpAll) {
    std::printf("lumbrevault %s\n", version.toLocal8Bit().constData());
    return 0;
  }
  if (!help && !helpAll) {
    if (const auto refusal = refusedCommandLine(arguments)) {
      std::fprintf(stderr, "%s\n", refusal->toLocal8Bit().constData());
      return 2;
    }
    // Qt would abort on the missing display, after the data folder and the window were under way.
    if (const auto missing = missingDisplay(arguments)) {
      std::fprintf(stderr, "%s\n", missing->toLocal8Bit().constData());
      return 1;
    }
    return std::nullopt;
  }
  // Qt lists its own options only through a running application of the widget kind; an offscreen one
  // opens no window and needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int quietArgc = 1;
  QApplication app(quietArgc, argv);
  QApplication::setApplicationName(QStringLiteral("lumbrevault"));
  QCommandLineParser parser;
  describeCommandLine(parser);
  parser.process(QStringList{QApplication::applicationFilePath(),
                             helpAll ? QStringLiteral("--help-all") : QStringLiteral("--help")});
  return 0; // process() has printed the help and ended the process
}

std::optional<QString> refusedCommandLine(const QStringList &arguments) {
  const QStringList read = programArguments(arguments);
  QCommandLineParser parser;
  describeCommandLine(parser);
  parser.parse(read);
  const QStringList unknown = parser.unknownOptionNames();
  if (!unknown.isEmpty()) {
    const QString shown = (unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + unknown.first();
    return QStringLiteral("lumbrevault: unknown option '%1'. Try 'lumbrevault --help' for the options.").arg(shown);
  }
  for (qsizetype index = 1; index < read.size(); ++index)
    for (const QString &name : folderOptions())
      if (read[index].startsWith(QStringLiteral("--") + name + u'='))
        return QStringLiteral("lumbrevault: give the folder of --%1 as the next argument, not after '='. "
                              "Try 'lumbrevault --help' for the options.")
            .arg(name);
  std::vector<std::string> options;
  for (qsizetype index = 1; index < read.size(); ++index)
    options.push_back(read[index].toStdString());
  try {
    paperValidationDirectory(options);
  } catch (const SelectionError &error) {
    return QStringLiteral("lumbrevault: invalid --%1: %2 Try 'lumbrevault --help' for the options.")
        .arg(folderOptions()[2], QString::fromStdString(error.what()));
  }
  return std::nullopt;
}

std::optional<QString> missingDisplay(const QStringList &arguments) {
  const QStringList read = programArguments(arguments);
  QString platforms = optionValue(read, "platform");
  if (platforms.isEmpty())
    platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
  // "wayland;xcb" is a list Qt tries in turn: one platform without a server is enough.
  const QStringList tried = platforms.split(u';');
  if (!std::all_of(tried.begin(), tried.end(), drawsOnDisplayServer))
    return std::nullopt;
  QString xDisplay = optionValue(read, "display");
  if (xDisplay.isEmpty())
    xDisplay = qEnvironmentVariable("DISPLAY");
  const QString waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
  // The displays Qt would try, in its order: Qt's own choice takes Wayland first when it is named.
  struct Candidate {
    bool wayland;
    QString name;
  };
  std::vector<Candidate> candidates;
  for (const QString &platform : tried) {
    const QString name = platform.section(u':', 0, 0).trimmed();
    if (name.isEmpty() && !waylandDisplay.isEmpty())
      candidates.push_back({true, waylandDisplay});
    if (name.isEmpty() || name == QLatin1String("xcb"))
      candidates.push_back({false, xDisplay});
    else
      candidates.push_back({true, waylandDisplay});
  }
  QStringList named;
  for (const Candidate &candidate : candidates) {
    if (candidate.name.isEmpty() || named.contains(candidate.name))
      continue;
    const bool answers = candidate.wayland
                             ? waylandDisplayAnswers(candidate.name, qEnvironmentVariable("XDG_RUNTIME_DIR"))
                             : xDisplayAnswers(candidate.name);
    if (answers)
      return std::nullopt;
    named.append(candidate.name);
  }
  if (named.isEmpty())
    return QStringLiteral("lumbrevault: no display: set DISPLAY or WAYLAND_DISPLAY");
  // Qt would abort with advice to reinstall; the display is what is missing.
  return QStringLiteral("lumbrevault: cannot connect to display ") + named.join(QStringLiteral(" or "));
}

QString versionAndBuild(const std::optional<QString> &version, const std::optional<QString> &build) {
  const QString release = version.value_or(QStringLiteral("development"));
  return build ? release + u'+' + *build : release;
}

} // namespace lv
