// The watchlists screen: saved lists on the left, the draft editor and templates on the right.
#pragma once

#include "app/core/Async.hpp"
#include "app/watchlists/WatchlistDrafts.hpp"
#include "core/foundation/DiagnosticStatus.hpp"
#include "core/settings/Watchlist.hpp"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class InsightTag;
class LabeledMetric;
class PremiumButton;
class PremiumEditor;
class PremiumTextField;
class TokenCloud;
class WatchlistUndoToast;

// How long a deletion can be undone.
inline constexpr std::chrono::milliseconds kWatchlistUndoWindow{4000};

// Owns no data: lists and selection come from the research store, the start-up health from the
// settings store, and every change goes through the coordinator's watchlist operations.
class WatchlistsView final : public QWidget {
  Q_OBJECT
public:
  struct PendingDelete {
    std::string id;
    std::string name;
    bool operator==(const PendingDelete &) const = default;
  };

  explicit WatchlistsView(AppCoordinator &coordinator, QWidget *parent = nullptr);

  QString draftName() const;
  QString draftTickers() const;
  const std::optional<PendingDelete> &pendingDelete() const { return pendingDelete_; }
  WatchlistRailState shownRailState() const { return shownState_; }

  // Opens the undo window for one list: after kWatchlistUndoWindow the coordinator deletes it unless
  // Undo came first. A list already waiting is deleted at once rather than dropped, then the new
  // window starts; asking again for the same list only restarts its window.
  void scheduleDelete(std::string id, std::string name);
  // Ends the window without deleting; a deletion already under way still completes.
  void undoDelete();

protected:
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  QWidget *buildHero();
  QWidget *buildRail();
  QWidget *buildEditor();
  QWidget *buildHeaderPanel();
  QWidget *buildCompositionPanel();
  QWidget *buildTemplatePanel();

  void refreshFromStores();
  void rebuildRail();
  void refreshDraftViews();
  void setDrafts(const QString &name, const QString &tickers);
  // Fills the drafts from a stored list (or empties them for none); they then follow the store until edited.
  void fillDraftsFrom(const std::optional<Watchlist> &list);
  bool draftsUntouched() const;
  bool draftsMatch(const Watchlist &list) const;
  void followStore();
  void refreshDraftNote();
  void placeUndoToast();
  void setPendingDelete(std::optional<PendingDelete> pending);

  void createFromDrafts();
  void updateFromDrafts();
  void deleteSelected();
  void startInEditor();

  static Async<void> createThenShow(AppCoordinator &coordinator, QPointer<WatchlistsView> view, std::string name,
                                    std::vector<std::string> tickers);
  static Async<void> deleteAfterWindow(AppCoordinator &coordinator, QPointer<WatchlistsView> view,
                                       std::uint64_t generation, std::string id);

  AppCoordinator &coordinator_;
  bool hasPopulatedDrafts_ = false;
  // Whose drafts these are, and the texts as last filled from the store: untouched drafts follow the
  // store; edited ones stay with their list and are never written into another.
  std::optional<std::string> draftOwner_;
  std::string draftOwnerName_;
  std::optional<Watchlist> draftBase_;
  QString filledName_;
  QString filledTickers_;
  bool draftsFromStore_ = false;
  bool updateRefused_ = false;
  std::optional<PendingDelete> pendingDelete_;
  TaskHandle deletionTask_;
  bool deletionUnderWay_ = false;        // the window ended and the coordinator is deleting
  std::uint64_t deletionGeneration_ = 0; // which window the pending toast belongs to

  // What the rail was last built from, so unrelated store changes leave its widgets alone.
  std::vector<Watchlist> shownLists_;
  std::optional<std::string> shownSelection_;
  DiagnosticStatus shownHealth_;
  WatchlistRailState shownState_ = WatchlistRailState::loading;
  bool railBuilt_ = false;

  QLabel *countTag_ = nullptr;
  QVBoxLayout *railBody_ = nullptr;
  QWidget *railContent_ = nullptr;
  InsightTag *basketTag_ = nullptr;
  LabeledMetric *symbolsMetric_ = nullptr;
  LabeledMetric *cryptoMetric_ = nullptr;
  LabeledMetric *equityMetric_ = nullptr;
  PremiumTextField *nameField_ = nullptr;
  PremiumEditor *tickersEditor_ = nullptr;
  TokenCloud *draftCloud_ = nullptr;
  QLabel *draftNote_ = nullptr;
  PremiumButton *deleteButton_ = nullptr;
  WatchlistUndoToast *undoToast_ = nullptr;
};

} // namespace lv
