// Whether Qt WebEngine can start in this process, judged before it starts.
#include "app/webchart/WebEngineReadiness.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>

#include <unistd.h>

namespace lv {

namespace {

// Decides whether the web engine may be started, without starting it. currentWebEngineHost
// collects the facts, webEngineRefusal turns them into a sentence using nothing but that struct,
// and processWebEngineRefusal keeps the answer for the life of the process.
const QString kHelperName = QStringLiteral("QtWebEngineProcess");

// Matches a whole argument only; "--no-sandbox=1" would not count.
bool asksForNoSandbox(const QStringList &chromiumArguments) {
  return chromiumArguments.contains(QStringLiteral("--no-sandbox"));
}

} // namespace

WebEngineHost currentWebEngineHost(const QStringList &arguments) {
  WebEngineHost host;
  host.runsAsRoot = ::getuid() == 0 || ::geteuid() == 0;
  // Qt WebEngine's own convention: what follows --webEngineArgs is Chromium's.
  const qsizetype cut = arguments.indexOf(QStringLiteral("--webEngineArgs"));
  // With {"app", "--webEngineArgs", "--no-sandbox"} the cut is 1 and mid(2) leaves the one flag.
  // Without the marker nothing is passed on, even if the flag stands elsewhere.
  const QStringList passed = cut < 0 ? QStringList() : arguments.mid(cut + 1);
  const QStringList fromEnvironment =
      qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(u' ', Qt::SkipEmptyParts);
  // Being set is enough for the variable; its value is not read.
  host.sandboxDisabled = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") || asksForNoSandbox(passed) ||
                         asksForNoSandbox(fromEnvironment);
  const QString fromPath = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
  // An empty variable counts as unset. A path that is given stands alone, with no fallback to the
  // two folders.
  if (!fromPath.isEmpty()) {
    host.helperCandidates = {fromPath};
  } else {
    host.helperCandidates = {QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + u'/' + kHelperName,
                             QCoreApplication::applicationDirPath() + u'/' + kHelperName};
  }
  // The struct's default is true, so it has to be lowered before the loop, which can only raise
  // it.
  host.helperFound = false;
  for (const QString &candidate : host.helperCandidates) {
    const QFileInfo file(candidate);
    if (file.isFile() && file.isExecutable())
      host.helperFound = true;
  }
  return host;
}

// A missing helper is reported first, even for root. Root with the sandbox disabled passes.
std::optional<std::string> webEngineRefusal(const WebEngineHost &host) {
  if (!host.helperFound)
    return "The interactive chart cannot start: the web engine's helper program is missing (looked for " +
           host.helperCandidates.join(QStringLiteral(", ")).toStdString() +
           "). Install the package libqt6webenginecore6-bin, or set QTWEBENGINEPROCESS_PATH to the program.";
  if (host.runsAsRoot && !host.sandboxDisabled)
    return "The interactive chart cannot start as root: the web engine refuses to run its sandbox for the root "
           "user. Start Lumbrevault as an ordinary user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to run the chart "
           "without its sandbox.";
  return std::nullopt;
}

// The first call needs a live QCoreApplication for its arguments; environment changes after it go
// unnoticed.
const std::optional<std::string> &processWebEngineRefusal() {
  static const std::optional<std::string> refusal = webEngineRefusal(currentWebEngineHost(QCoreApplication::arguments()));
  return refusal;
}

} // namespace lv
