// The one main window: the shell below the validation banner, or the verification progress line.
#pragma once

#include "app/core/SceneContents.hpp"

#include <QMainWindow>

#include <filesystem>
#include <functional>
#include <optional>

namespace lv {

struct LaunchOptions;

inline constexpr int kMainWindowMinimumWidth = 1180;
inline constexpr int kMainWindowMinimumHeight = 760;

// Closing hides the window; the same window comes back when it is opened again.
class MainWindow final : public QMainWindow {
  Q_OBJECT

public:
  // In verification mode the content is only the progress line, and `startVerification` is called
  // the first time the window comes on screen. Otherwise the shell fills the window, the banner
  // names the isolated paper-ledger folder when there is one, and the research draft is saved each
  // time the application stops being active.
  MainWindow(const SceneContext &context, const SceneContentFactory &shell, const LaunchOptions &launch,
             std::function<void()> startVerification, QWidget *parent = nullptr);

protected:
  void showEvent(QShowEvent *event) override;

private:
  void buildShell(const SceneContext &context, const SceneContentFactory &shell,
                  const std::optional<std::filesystem::path> &paperValidationRoot);
  void buildVerificationProgress();

  std::function<void()> startVerification_;
};

} // namespace lv
