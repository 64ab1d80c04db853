// The selection lab's run panels: ranks, the A/B comparison, per-company coverage, fact rows, journal rows, exports.
#pragma once

#include "core/selection/SelectionRecords.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class SelectionFactList;
class SelectionLabStore;

// What the panels act on: the page's store and coordinator, and the page's two comparison tickers.
struct SelectionPanelContext {
  AppCoordinator *coordinator = nullptr;
  std::shared_ptr<SelectionLabStore> store;
  QWidget *dialogParent = nullptr;
  std::function<void(const QString &)> setLeftTicker;
  std::function<void(const QString &)> setRightTicker;
};

// One line per factor of A that B has too, in A's order; none when either ticker has no snapshot.
std::vector<std::string> selectionComparisonLines(const SelectionRun &run, const std::string &left,
                                                  const std::string &right);
// "<comparable snapshots>/<requested tickers> covered".
std::string selectionCoveredText(const SelectionRun &run);
// The run's Markdown report or canonical JSON; a JSON encoding failure throws.
std::string selectionExportBytes(const SelectionRun &run, bool markdown);

// The "Why A ahead of B?" content: the two pickers over the lines.
class SelectionComparison final : public QWidget {
  Q_OBJECT
public:
  SelectionComparison(std::shared_ptr<const SelectionRun> run, const SelectionPanelContext &context,
                      QWidget *parent = nullptr);
  // Shows the page's tickers in the pickers (no option when none matches) and redraws the lines.
  void setPair(const QString &left, const QString &right);

private:
  std::shared_ptr<const SelectionRun> run_;
  QComboBox *left_;
  QComboBox *right_;
  QVBoxLayout *lines_;
  bool syncing_ = false;
};

// The run's groups in page order; `comparison` receives the comparison widget, or null when the
// run shows none.
QWidget *makeSelectionRunGroups(std::shared_ptr<const SelectionRun> run, const SelectionPanelContext &context,
                                SelectionComparison **comparison);
// One collapsed section per snapshot; each builds its content when first opened.
QWidget *makeSelectionCoverage(std::shared_ptr<const std::vector<SelectionSnapshot>> snapshots,
                               const SelectionPanelContext &context);
// The fact rows of `facts` (which must outlive the list) in one painted widget.
SelectionFactList *makeSelectionFactList(const std::vector<const SelectionFact *> &facts,
                                         const SelectionPanelContext &context);
// The journal group's content: the hint when there are no runs, else one row per run.
QWidget *makeSelectionJournal(const std::vector<std::shared_ptr<const SelectionRun>> &runs,
                              const SelectionPanelContext &context);
// Save panel, then the atomic write; a failure lands in the store's error, a cancel does nothing.
void exportSelectionRun(const SelectionRun &run, bool markdown, const SelectionPanelContext &context);

} // namespace lv
