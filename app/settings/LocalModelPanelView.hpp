// The "Local Model" panel: the chosen on-device model, the server's status, loading, and the machine's memory profile.
#pragma once

#include "app/core/Async.hpp"
#include "core/research/NativeInferenceServer.hpp"

#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace lv {

class AppCoordinator;
class PremiumButton;

// Keeps the model identifier in "nativeMLXModelID" exactly as typed (one write per keystroke) and hands
// its trimmed form to the coordinator's inference server on "Load Model". The load and every status
// read run off the GUI thread; their answers are dropped when the panel is gone.
class LocalModelPanelView : public QWidget {
  Q_OBJECT
public:
  LocalModelPanelView(AppCoordinator &coordinator, const MLXRuntimeProfile &memoryProfile, const QString &licensePage,
                      QWidget *parent = nullptr);
  ~LocalModelPanelView() override;

  QString modelID() const;
  const std::optional<InferenceServerStatus> &status() const { return status_; }
  bool isLoading() const { return isLoading_; }
  const std::optional<QString> &errorMessage() const { return errorMessage_; }
  const MLXRuntimeProfile &memoryProfile() const { return memoryProfile_; }

  QLineEdit *modelField() const { return modelField_; }
  QLabel *statusText() const { return statusText_; }
  PremiumButton *loadButton() const { return load_; }
  PremiumButton *refreshButton() const { return refresh_; }
  // Null when the licence address cannot form a web address.
  QPushButton *licenseLink() const { return license_; }
  QWidget *defaultNotes() const { return defaultNotes_; }
  QLabel *customNote() const { return customNote_; }
  QWidget *memoryBlock() const { return memoryBlock_; }
  QWidget *errorLine() const { return errorLine_; }
  QLabel *errorText() const { return errorText_; }

  // Where the tasks deliver; each redraws the panel.
  void showStatus(InferenceServerStatus status);
  void finishLoad(std::optional<QString> failure, InferenceServerStatus status);

protected:
  void showEvent(QShowEvent *event) override;

private:
  QWidget *buildMemoryBlock();
  void startLoad();
  void startStatusRead(TaskHandle *keep);
  void redraw();

  AppCoordinator &coordinator_;
  const MLXRuntimeProfile memoryProfile_;
  std::optional<InferenceServerStatus> status_;
  bool isLoading_ = false;
  std::optional<QString> errorMessage_;
  TaskHandle shownStatusRead_;

  QLabel *statusText_ = nullptr;
  QProgressBar *spinner_ = nullptr;
  QLineEdit *modelField_ = nullptr;
  QWidget *defaultNotes_ = nullptr;
  QPushButton *license_ = nullptr;
  QLabel *customNote_ = nullptr;
  QWidget *memoryBlock_ = nullptr;
  PremiumButton *load_ = nullptr;
  PremiumButton *refresh_ = nullptr;
  QWidget *errorLine_ = nullptr;
  QLabel *errorText_ = nullptr;
};

// "Memory", "Profile", "Output cap" and "Concurrency" with their values: "16 GB", "Standard", "700 tokens", "1".
struct MemoryProfileMetric {
  QString label;
  QString value;
};
std::vector<MemoryProfileMetric> memoryProfileMetrics(const MLXRuntimeProfile &profile);

} // namespace lv
