// The intelligence workbench screen: the archive copy, the tabs and the one source operation at a time.
#pragma once

#include "app/core/Async.hpp"
#include "core/intel/IntelligenceRecords.hpp"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QTabWidget;
class QUrl;

namespace lv {

class AppCoordinator;
class CancelToken;
class IntelligenceWorkbenchStore;

inline constexpr const char *kSourceOperationRunningText =
    "A source operation is already running; cancel it or wait for completion.";

// The form values and selections the tabs share; they live as long as the screen.
struct WorkbenchFormState {
  std::string sourceURL;
  std::string captureID;
  std::string claim;
  std::string quote;
  std::string role = "interpreted";
  std::string vertical = "all";
  std::string query;
  std::string feedName;
  std::string feedURL;
  std::string rights;
  std::string intendedUse = "Local research preview";
  PublicIntelligenceProvider publicProvider = PublicIntelligenceProvider::gdeltNews;
  std::string publicQuery = "markets";
  IntelligenceVertical ruleVertical = IntelligenceVertical::whale;
  std::string ruleTicker;
  std::string metric = "amount";
  double threshold = 1'000'000;
  std::string direction = "above";
  bool notifyEvents = false;
};

class IntelligenceWorkbenchView : public QWidget {
public:
  // Runs off the GUI thread against the store; it may throw, and may poll the token.
  using Operation = std::function<void(const CancelToken &)>;

  // Without a store, the process's shared workbench. Loads the archive each time it comes on screen.
  IntelligenceWorkbenchView(AppCoordinator &coordinator, QWidget *parent = nullptr,
                            std::shared_ptr<IntelligenceWorkbenchStore> store = {});
  ~IntelligenceWorkbenchView() override;

  // Replaces the archive copy from the store off the GUI thread; a failure becomes the error line.
  void reload();
  // Starts `operation` unless one runs (then only the refusal shows). After a success `onSuccess`
  // runs on the GUI thread, then the archive reloads; a failure shows in the error line.
  void perform(Operation operation, std::function<void()> onSuccess = {});
  // Writes the archive copy as canonical JSON to a file the user chooses, off the GUI thread with the
  // busy row shown; refused like perform() while an operation runs. A failure shows in the error line.
  void exportArchive();
  // Asks the running operation to stop; the busy row stays until it ends.
  void cancelOperation();

  const IntelligenceArchive &archive() const { return *archive_; }
  // Rises with every archive copy applied, so tabs rebuild their lists only for a new copy.
  std::uint64_t archiveGeneration() const { return archiveGeneration_; }
  WorkbenchFormState &form() { return form_; }
  bool isBusy() const { return busy_; }
  const std::optional<std::string> &error() const { return error_; }
  // The capture whose id is the selected one, if any.
  const EvidenceCapture *selectedCapture() const;
  AppCoordinator &coordinator() const { return coordinator_; }
  const std::shared_ptr<IntelligenceWorkbenchStore> &store() const { return store_; }
  QTabWidget *tabs() const { return tabs_; }

  // Called by the runner's task on the GUI thread.
  void applyArchive(IntelligenceArchive archive);
  void setError(std::optional<std::string> error);
  void operationEnded();

  // Each tab redraws from the archive copy and the busy state through these.
  void addRefresh(std::function<void()> refresh) { refreshers_.push_back(std::move(refresh)); }

protected:
  void showEvent(QShowEvent *event) override;

private:
  void refreshAll();

  AppCoordinator &coordinator_;
  std::shared_ptr<IntelligenceWorkbenchStore> store_;
  // Shared, so an export hands the shown copy to its worker without copying it on the GUI thread.
  std::shared_ptr<const IntelligenceArchive> archive_ = std::make_shared<const IntelligenceArchive>();
  std::uint64_t archiveGeneration_ = 0;
  WorkbenchFormState form_;
  std::optional<std::string> error_;
  bool busy_ = false;
  TaskHandle task_;
  TaskHandle appearLoad_; // the archive read the last appearance started
  QTabWidget *tabs_ = nullptr;
  QWidget *busyRow_ = nullptr;
  QLabel *busyText_ = nullptr;
  QPushButton *cancelButton_ = nullptr;
  QLabel *errorLine_ = nullptr;
  std::vector<std::function<void()>> refreshers_;
};

// A selectable, word-wrapped label that never reads its text as markup; `caption` makes it smaller.
QLabel *workbenchPlainLabel(const std::string &text, QWidget *parent, bool caption = false);
// A link whose visible text is escaped. It opens `target` only for an https address with a host, or
// a local file when `allowLocalFile` (a document capture's own file).
QLabel *workbenchLink(const QString &title, const QUrl &target, IntelligenceWorkbenchView &view, QWidget *parent,
                      bool allowLocalFile = false);
// Whether an archive text parses as a URL (strictly) at all.
bool workbenchUrlParses(const std::string &text);

// The three tabs, built into the screen's tab widget in this order.
QWidget *makeWorkbenchEvidenceTab(IntelligenceWorkbenchView &view);
QWidget *makeWorkbenchTimelineTab(IntelligenceWorkbenchView &view);
QWidget *makeWorkbenchSourcesTab(IntelligenceWorkbenchView &view);

} // namespace lv
