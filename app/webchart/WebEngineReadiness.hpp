// Whether Qt WebEngine can start in this process, judged before it starts: Chromium ends the whole
// process when it runs as root with its sandbox on, and Qt ends it when its helper process is missing.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace lv {

// What the judgement reads of the process.
struct WebEngineHost {
  bool runsAsRoot = false;
  bool sandboxDisabled = false; // QTWEBENGINE_DISABLE_SANDBOX set, or --no-sandbox given to Chromium
  QStringList helperCandidates; // where Qt looks for QtWebEngineProcess, in its order
  bool helperFound = true;      // one of them is an executable file
};

// The process as it is: the real and effective user, QTWEBENGINE_DISABLE_SANDBOX, the Chromium flags of
// QTWEBENGINE_CHROMIUM_FLAGS and of the arguments after --webEngineArgs, and QTWEBENGINEPROCESS_PATH
// (alone, as Qt takes it) or else Qt's libexec folder and the program's own folder.
WebEngineHost currentWebEngineHost(const QStringList &arguments);

// The sentence saying why the interactive chart cannot run, for the screens that would show it;
// nothing when it can. It never proposes more than the user may choose: the sandbox stays on.
std::optional<std::string> webEngineRefusal(const WebEngineHost &host);

// webEngineRefusal of this process (the application's arguments), judged once.
const std::optional<std::string> &processWebEngineRefusal();

} // namespace lv
