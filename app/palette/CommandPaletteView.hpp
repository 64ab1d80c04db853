// The palette card: search bar, command rows and archive hits, the search progress and its warnings.
#pragma once

#include "app/core/Async.hpp"
#include "app/palette/CommandPaletteModel.hpp"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class ArchiveHitSheet;
class PaletteTextField;
class TimerSource;
class UserDefaults;

// How long the query must stay unchanged before the archives are searched.
inline constexpr std::chrono::milliseconds kArchiveSearchDelay{250};

using ArchiveSearchFunction = std::function<ArchiveSearchResult(const std::string &query, const CancelToken &cancel)>;

// What a palette needs besides its commands.
struct PaletteEnvironment {
  std::shared_ptr<UserDefaults> defaults; // where the recents live
  ArchiveSearchFunction search;           // run off the GUI thread; empty finds nothing
  std::shared_ptr<TimerSource> timers;    // empty: Qt timers of the palette's own
  TaskScope::Executor executor;           // empty: a thread pool of the palette's own
};

// The coordinator's defaults, timers and executor, searching sharedArchiveSearch().
PaletteEnvironment productionPaletteEnvironment(AppCoordinator &coordinator);

// Made afresh each time the palette is shown and deleted when it closes, taking its query, selection
// and results with it. The archive search waits kArchiveSearchDelay after each change of the query,
// runs off the GUI thread and is cancelled by the next change; a superseded search stores nothing.
class CommandPaletteView final : public QWidget {
  Q_OBJECT
public:
  // `close` sets the caller's presented flag to false.
  CommandPaletteView(std::vector<CommandItem> commands, PaletteEnvironment environment, std::function<void()> close,
                     QWidget *parent = nullptr);
  ~CommandPaletteView() override;

  const CommandPaletteModel &model() const { return model_; }
  PaletteTextField *searchField() const { return field_; }
  // Sets the query as if it had been typed (the field shows it).
  void setQuery(const QString &query);
  // The open detail sheet; null while none is open.
  ArchiveHitSheet *detailSheet() const;
  // The rows in selection order: command rows, then archive rows.
  const std::vector<QWidget *> &rows() const { return rows_; }

  QSize sizeHint() const override;

private:
  void queryChanged(std::string query);
  void startArchiveSearch();
  Async<void> runArchiveSearch(std::string query, std::uint64_t search);
  void rebuildResults();
  void refreshStatus();
  void selectionMoved(int delta);
  void showSelection(bool scroll);
  void executeSelected();
  void openDetail(const ArchiveSearchHit &hit);

  CommandPaletteModel model_;
  PaletteEnvironment environment_;
  std::unique_ptr<TimerSource> ownTimers_;
  std::unique_ptr<TaskScope> tasks_;
  TaskHandle archiveTask_;

  PaletteTextField *field_ = nullptr;
  QLabel *count_ = nullptr;
  QScrollArea *scroll_ = nullptr;
  QWidget *results_ = nullptr;
  QVBoxLayout *resultsLayout_ = nullptr;
  QWidget *progress_ = nullptr;
  QWidget *warnings_ = nullptr;
  QVBoxLayout *warningsLayout_ = nullptr;
  QVariantAnimation *scrollAnimation_ = nullptr;
  std::vector<QWidget *> rows_;
  QPointer<ArchiveHitSheet> sheet_;
};

} // namespace lv
