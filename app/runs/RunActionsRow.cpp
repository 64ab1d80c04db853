// The run actions row: choose a run to compare with, compare, open a paper order draft, export.
#include "app/runs/RunActionsRow.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorExport.hpp"
#include "app/core/AppCoordinatorRuns.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/runs/ActionFlowLayout.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QToolButton>

#include <utility>

namespace lv {

namespace {

// Builds the wrapping row of controls for one run and ties each control to the coordinator. The
// constructor creates the controls, adds them to the layout in reading order and ends with
// refresh(), which copies the research store's comparison choice and run list into the picker, its
// menu and the compare button. A menu pick writes just to the store, and nothing here connects the
// store back to refresh(), so a caller has to run it after the choice or the list changes. Compare
// and export clicks spawn tasks on the coordinator.
QString actionsText(const std::string &text) { return QString::fromStdString(text); }

QString rgbaText(QColor colour, qreal opacity) {
  colour.setAlphaF(static_cast<float>(opacity));
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(colour.red())
      .arg(colour.green())
      .arg(colour.blue())
      .arg(colour.alphaF(), 0, 'f', 2);
}

} // namespace

RunActionsRow::RunActionsRow(AppCoordinator &coordinator, std::string runID, QWidget *parent)
    : QWidget(parent), coordinator_(coordinator), runID_(std::move(runID)) {
  setObjectName(QStringLiteral("runs_actions"));
  // The row wraps in a narrow pane rather than widen it past its window.
  auto *row = new ActionFlowLayout(10, this);

  picker_ = new QToolButton(this);
  picker_->setObjectName(QStringLiteral("runs_comparison_picker"));
  picker_->setPopupMode(QToolButton::InstantPopup);
  picker_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  picker_->setFont(systemFont(13, QFont::DemiBold));
  picker_->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %2; border-radius: 8px;"
                                        " padding: 11px 12px; }")
                             .arg(AppPalette::ice.name(), rgbaText(Qt::white, 0.08)));
  // QToolButton::setMenu does not take ownership, so the picker is made the menu's parent and
  // deletes it.
  menu_ = new QMenu(picker_);
  picker_->setMenu(menu_);
  row->addWidget(picker_);

  compare_ = new PremiumButton(QStringLiteral("Compare"), PremiumButtonStyle{AppPalette::accent, AppPalette::ocean}, this);
  compare_->setObjectName(QStringLiteral("compare_runs"));
  // refresh() casts this button's graphics effect to QGraphicsOpacityEffect without a check, so
  // the effect must be in place before the first refresh() and must keep that type. The button
  // owns it once set.
  compare_->setGraphicsEffect(new QGraphicsOpacityEffect(compare_));
  connect(compare_, &QAbstractButton::clicked, this, [this] { coordinator_.tasks().spawn(compareSelectedRuns(coordinator_)); });
  row->addWidget(compare_);

  auto *paper = new PremiumButton(QStringLiteral("Review in paper portfolio"), PremiumGhostButtonStyle{}, this);
  paper->setObjectName(QStringLiteral("import_to_portfolio"));
  paper->setToolTip(QStringLiteral("Opens a paper order draft. No order is placed automatically."));
  connect(paper, &QAbstractButton::clicked, this, [this] {
    // The draft's ticker comes from the first recommendation of the store's selected run, not from
    // runID_. Without a run or a recommendation the ticker is set to an empty string, which
    // replaces an earlier one, and the portfolio still opens.
    const auto &run = coordinator_.researchStore.selectedRunDetail();
    std::string ticker;
    if (run && !run->recommendations.empty())
      ticker = run->recommendations.front().ticker;
    // The ticker is set before the sidebar switches, so it is already there when the portfolio is
    // selected.
    coordinator_.setManualOrderTicker(std::move(ticker));
    coordinator_.selectedSidebar.set(SidebarItem::portfolio);
  });
  row->addWidget(paper);

  PremiumButton *csv = exportButton(QStringLiteral("Export CSV"), QStringLiteral("arrow.down.doc"), "export_run_excel",
                                    QStringLiteral("Export observations and source labels as CSV"));
  connect(csv, &QAbstractButton::clicked, this, [this] { coordinator_.tasks().spawn(exportRunToCSV(coordinator_, runID_)); });
  PremiumButton *memo = exportButton(QStringLiteral("Export Memo"), QStringLiteral("doc.plaintext"), "export_run_memo",
                                     QStringLiteral("Export the research memo as Markdown"));
  connect(memo, &QAbstractButton::clicked, this,
          [this] { coordinator_.tasks().spawn(exportRunMemoMarkdown(coordinator_, runID_)); });
  PremiumButton *audit = exportButton(QStringLiteral("Audit JSON"), QStringLiteral("shippingbox"), "export_run_audit_bundle",
                                      QStringLiteral("Export the complete saved research record as JSON"));
  connect(audit, &QAbstractButton::clicked, this,
          [this] { coordinator_.tasks().spawn(exportRunAuditBundle(coordinator_, runID_)); });
  PremiumButton *diagnostics =
      exportButton(QStringLiteral("Export Diagnostics"), QStringLiteral("waveform.path.ecg.rectangle"),
                   "export_run_diagnostics", QStringLiteral("Export saved run diagnostics as JSON"));
  connect(diagnostics, &QAbstractButton::clicked, this,
          [this] { coordinator_.tasks().spawn(exportRunDiagnostics(coordinator_, runID_)); });
  // exportButton() makes the buttons children of the row but does not lay them out; the order of
  // this list is their order on screen.
  for (PremiumButton *button : {csv, memo, audit, diagnostics})
    row->addWidget(button);
  // Has to come last: it uses the picker, the menu, the compare button and its opacity effect.
  refresh();
}

PremiumButton *RunActionsRow::exportButton(const QString &title, const QString &symbol, const char *identifier,
                                           const QString &help) {
  auto *button = new PremiumButton(title, PremiumGhostButtonStyle{}, this);
  button->setObjectName(QString::fromLatin1(identifier));
  button->setSymbol(symbol);
  button->setToolTip(help);
  return button;
}

void RunActionsRow::refresh() {
  const ResearchStore &research = coordinator_.researchStore;
  const std::optional<std::string> &choice = research.selectedComparisonRunID();
  // Qt reads "&" in button and menu text as a shortcut marker, so the id passes through
  // mnemonicSafe there. The accessible name takes the id unchanged.
  picker_->setText((choice ? mnemonicSafe(actionsText(*choice))
                           : QStringLiteral("Select comparison run")) +
                   QStringLiteral("  \u25BE"));
  picker_->setAccessibleName(choice ? actionsText(*choice) : QStringLiteral("Select comparison run"));

  const std::vector<RunSummary> offered = research.latestRunsForComparison();
  QStringList ids;
  for (const RunSummary &run : offered)
    ids.push_back(actionsText(run.runID));
  QStringList shown;
  const QList<QAction *> existing = menu_->actions();
  // Starts at 1 because entry 0 is the "Select comparison run" item, which carries no id.
  for (qsizetype i = 1; i < existing.size(); ++i)
    shown.push_back(existing[i]->data().toString());
  // The menu is rebuilt when the ids or their order differ: entries none, a, b against ids a, b
  // leave it alone. The empty test covers a first call with no runs on offer, where both lists are
  // empty and equal and the entry that clears the choice would otherwise be left out.
  if (existing.isEmpty() || shown != ids) {
    menu_->clear();
    QAction *none = menu_->addAction(QStringLiteral("Select comparison run"));
    connect(none, &QAction::triggered, this, [this] { coordinator_.researchStore.selectedComparisonRunID.set(std::nullopt); });
    for (const RunSummary &run : offered) {
      QAction *item = menu_->addAction(mnemonicSafe(actionsText(run.runID)));
      item->setData(actionsText(run.runID));
      // The id is copied into the handler because the list of offered runs ends with this call.
      connect(item, &QAction::triggered, this,
              [this, id = run.runID] { coordinator_.researchStore.selectedComparisonRunID.set(id); });
    }
  }

  // A run cannot be compared with itself, so choosing the open run disables the button just as no
  // choice does.
  const bool comparable = choice && *choice != runID_;
  compare_->setEnabled(comparable);
  static_cast<QGraphicsOpacityEffect *>(compare_->graphicsEffect())->setOpacity(comparable ? 1.0 : 0.5);
}

} // namespace lv
