// Program entry: the application with the screens of the screen table and the verification run.
#include "app/core/CommandLine.hpp"
#include "app/core/LumbrevaultApp.hpp"
#include "app/core/VerificationRun.hpp"
#include "app/intel/SharedWorkbench.hpp"
#include "app/settings/SettingsPresentation.hpp"
#include "app/shell/ScreenRegistry.hpp"

#include <QCoreApplication>
#include <QSysInfo>

namespace {

std::optional<std::string> standardText(const std::optional<QString> &value) {
  if (!value)
    return std::nullopt;
  return value->toStdString();
}

lv::Async<int> verifyWorkflows(lv::TaskScope &tasks, const lv::UserFolders &user) {
  const lv::AppBuildInfo info = lv::appBuildInfo();
  lv::VerificationBuildInfo build;
  build.version = standardText(info.version);
  build.build = standardText(info.build);
  build.revision = standardText(info.sourceRevision);
  build.os = (QSysInfo::prettyProductName() + QStringLiteral(", kernel ") + QSysInfo::kernelVersion()).toStdString();
  return lv::runVerificationChecks(tasks, std::move(build), lv::userVerificationDesktop(user));
}

} // namespace

int main(int argc, char **argv) {
  // Help, version and a refused line answer before anything starts: no display, no data folder, no window.
  const lv::AppBuildInfo info = lv::appBuildInfo();
  if (const auto status = lv::answerCommandLine(argc, argv, lv::versionAndBuild(info.version, info.build)))
    return *status;
  // QtWebEngine shares GL contexts with the widgets; it must be set before the application exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  return lv::runLumbrevault(argc, argv, {&lv::defaultSceneContents, &verifyWorkflows, &lv::addMonitoredFeedRefresh});
}
