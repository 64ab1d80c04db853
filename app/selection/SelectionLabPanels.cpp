// The run panels of the selection lab page; they only read records, apart from the products they display.
#include "app/selection/SelectionLabPanels.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/DesktopSeams.hpp"
#include "app/kit/KitText.hpp"
#include "app/selection/LazySection.hpp"
#include "app/selection/SelectionFactList.hpp"
#include "app/selection/SelectionLabStore.hpp"
#include "app/selection/SelectionLabText.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/selection/SelectionEngine.hpp"
#include "core/selection/SelectionRunStore.hpp"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <filesystem>

namespace lv {

namespace {

// Builds the widgets that show saved selection runs: the ranking, the pairwise comparison, the
// evidence per ticker, the scenarios and the journal. Runs arrive as shared pointers to const, and
// the buttons and lazy sections capture those pointers, so a run stays alive for clicks and
// openings that come long after building. User actions leave through the panel context: the store
// takes forks, selections and errors, while the coordinator gives access to charts, links and file
// dialogs. The make functions return widgets without a parent, which the caller has to place.
std::string panelFactorLabel(SelectionFactor factor) { return std::string(factorLabel(factor)); }

QVBoxLayout *panelColumn(QWidget *owner, int spacing, int inset) {
  auto *column = new QVBoxLayout(owner);
  column->setSpacing(spacing);
  column->setContentsMargins(inset, inset, inset, inset);
  // Aligning the layout itself packs its rows toward the top-left corner instead of spreading them
  // over the owner's spare space.
  column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  return column;
}

QGroupBox *panelGroup(const std::string &title, QWidget *parent) {
  // Qt reads an ampersand in a group title as a shortcut marker, and titles can carry run data.
  auto *group = new QGroupBox(mnemonicSafe(title), parent);
  return group;
}

// The first snapshot with the ticker wins, and null means there is none. The pointer leads into
// `run` and is good only while the run lives.
const SelectionSnapshot *snapshotOf(const SelectionRun &run, const std::string &ticker) {
  const auto found = std::find_if(run.snapshots.begin(), run.snapshots.end(),
                                  [&](const SelectionSnapshot &snapshot) { return snapshot.ticker == ticker; });
  return found == run.snapshots.end() ? nullptr : &*found;
}

// Two ranks are the least that can be ordered or compared. The ranked list and the comparison box
// both depend on this test, so they appear or stay away together.
bool showsRanking(const SelectionRun &run) { return run.status == "complete" && run.ranks.size() >= 2; }

void openInCharts(AppCoordinator &coordinator, const std::string &ticker) {
  coordinator.chartStore.selectedChartTicker.set(ticker);
  coordinator.chartStore.recomputeTickerTape();
  // Switching screens comes last, so the charts screen comes up with the ticker already chosen.
  coordinator.selectedSidebar.set(SidebarItem::charts);
}

QWidget *rankedList(const SelectionRun &run, const SelectionPanelContext &context, QWidget *parent) {
  auto *list = new QWidget(parent);
  auto *column = panelColumn(list, 6, 0);
  // Keeps the order of the run's ranks; nothing is sorted here, and the printed number is the
  // stored rank.
  for (const SelectionRank &rank : run.ranks) {
    auto *row = new QHBoxLayout();
    row->addWidget(labText(std::to_string(rank.rank) + ". " + rank.ticker, LabTextStyle::headline, list));
    row->addWidget(labText("Base score " + Fmt::decimal(rank.score, 2) + " / 100", LabTextStyle::body, list));
    row->addStretch(1);
    auto *chart = new QPushButton(QStringLiteral("Chart"), list);
    // The click handler takes copies of the coordinator pointer and the ticker, because `context`
    // and `rank` are references that may be gone by then. The coordinator itself must outlive the
    // button.
    AppCoordinator *coordinator = context.coordinator;
    const std::string ticker = rank.ticker;
    QObject::connect(chart, &QPushButton::clicked, chart, [coordinator, ticker] { openInCharts(*coordinator, ticker); });
    row->addWidget(chart);
    column->addLayout(row);
  }
  return list;
}

QWidget *runGroup(const std::shared_ptr<const SelectionRun> &run, const SelectionPanelContext &context,
                  QWidget *parent) {
  auto *group = panelGroup("Run " + run->status + " \u00b7 cutoff " + run->request.asOf, parent);
  auto *column = panelColumn(group, 12, 8);
  for (const std::string &warning : run->warnings) {
    QLabel *line = labText(warning, LabTextStyle::caption, group);
    makeLabOrange(*line);
    column->addWidget(line);
  }
  // The warnings above and the actions below are shown either way, so an incomplete run can still
  // be exported or forked.
  if (showsRanking(*run))
    column->addWidget(rankedList(*run, context, group));
  else
    column->addWidget(labText(std::string("Coverage is insufficient or the run is incomplete. Review the evidence and "
                                          "errors below."),
                              LabTextStyle::body, group));
  auto *actions = new QHBoxLayout();
  auto *json = new QPushButton(QStringLiteral("Export JSON"), group);
  auto *report = new QPushButton(QStringLiteral("Export sourced report"), group);
  auto *fork = new QPushButton(QStringLiteral("What if\u2026"), group);
  // The handler holds the shared run, so the export writes the run shown here even if another has
  // been selected since.
  QObject::connect(json, &QPushButton::clicked, group, [run, context] { exportSelectionRun(*run, false, context); });
  QObject::connect(report, &QPushButton::clicked, group, [run, context] { exportSelectionRun(*run, true, context); });
  const std::shared_ptr<SelectionLabStore> store = context.store;
  QObject::connect(fork, &QPushButton::clicked, group, [run, store] { store->fork(*run); });
  actions->addWidget(json);
  actions->addWidget(report);
  actions->addWidget(fork);
  actions->addStretch(1);
  column->addLayout(actions);
  QLabel *hash = labText("Snapshot SHA-256: " + run->snapshotHash, LabTextStyle::captionMono, group);
  // Selectable, so the hash can be copied and compared with an exported run.
  makeLabSelectable(*hash);
  column->addWidget(hash);
  return group;
}

using SharedSnapshot = std::shared_ptr<const SelectionSnapshot>;

// `value` must be an element of this snapshot's own factors. The builder below captures it by
// reference, and it is the captured snapshot that keeps it alive until the section is opened.
QWidget *factorSection(const SharedSnapshot &snapshot, const SelectionFactorValue &value,
                       const SelectionPanelContext &context, QWidget *parent) {
  // The contribution is the normalized value times the weight: 80 at a weight of 0.25 gives 20.
  const std::string title = "Calculated " + panelFactorLabel(value.factor) + ": " +
                            Fmt::percent(value.rawValue, 2) + " \u00b7 contribution " +
                            Fmt::decimal(value.normalizedValue * value.weight, 2);
  return new LazySection(
      QString::fromStdString(title),
      [snapshot, &value, context] {
        auto *content = new QWidget();
        auto *column = panelColumn(content, 6, 8);
        column->addWidget(labText(value.formula, LabTextStyle::caption, content));
        // Collects the cited facts in the snapshot's order, not in the order of the factor's IDs.
        // An ID that matches no fact adds nothing.
        std::vector<const SelectionFact *> cited;
        for (const SelectionFact &fact : snapshot->facts)
          if (std::find(value.factIDs.begin(), value.factIDs.end(), fact.id) != value.factIDs.end())
            cited.push_back(&fact);
        // A factor without matching facts shows its formula alone, not an empty list.
        if (!cited.empty())
          column->addWidget(makeSelectionFactList(cited, context));
        return content;
      },
      parent);
}

// `shared` keeps the snapshot alive for the sections that build later.
QWidget *snapshotContent(const SharedSnapshot &shared, const SelectionPanelContext &context) {
  const SelectionSnapshot &snapshot = *shared;
  // Has no parent yet; the LazySection whose builder calls this adopts it.
  auto *content = new QWidget();
  auto *column = panelColumn(content, 6, 8);
  column->addWidget(labText("CIK " + snapshot.cik.value_or("unknown") + " \u00b7 " +
                                snapshot.exchange.value_or("unknown venue") + " \u00b7 " +
                                snapshot.currency.value_or("unknown currency"),
                            LabTextStyle::caption, content));
  // Provider errors and exclusions get the orange body text, while the snapshot's warnings below
  // are small and dimmed. Warnings of the whole run are orange in runGroup().
  const auto orange = [&](const std::string &text) {
    QLabel *line = labText(text, LabTextStyle::body, content);
    makeLabOrange(*line);
    column->addWidget(line);
  };
  if (snapshot.providerError)
    orange(*snapshot.providerError);
  for (const std::string &exclusion : snapshot.exclusions)
    orange(exclusion);
  for (const std::string &warning : snapshot.warnings) {
    QLabel *line = labText(warning, LabTextStyle::caption, content);
    makeLabDimmed(*line);
    column->addWidget(line);
  }
  for (const SelectionFactorValue &value : snapshot.factors)
    column->addWidget(factorSection(shared, value, context, content));
  // A section within a section: the full fact list is built only when this one is opened too, so
  // opening a ticker doesn't format all its facts.
  column->addWidget(new LazySection(
      QStringLiteral("All observed facts"),
      [shared, context]() -> QWidget * {
        std::vector<const SelectionFact *> facts;
        // The pointers lead into the shared snapshot, which the builder holds for as long as they
        // are used; the list copies what it shows.
        for (const SelectionFact &fact : shared->facts)
          facts.push_back(&fact);
        return makeSelectionFactList(facts, context);
      },
      content));
  return content;
}

QWidget *scenarioGroup(const std::shared_ptr<const SelectionRun> &run, QWidget *parent) {
  auto *group = panelGroup("Scenario sensitivity \u2014 hypothetical score points", parent);
  auto *column = panelColumn(group, 8, 8);
  for (const SelectionScenario &scenario : run->request.scenarios)
    column->addWidget(new LazySection(
        QString::fromStdString(scenario.title),
        [run, &scenario] {
          auto *content = new QWidget();
          auto *lines = panelColumn(content, 4, 8);
          lines->addWidget(labText(scenario.rationale, LabTextStyle::caption, content));
          // Impacts are tied to their scenario by ID and keep the run's order. A scenario without
          // impacts shows just its rationale.
          for (const SelectionImpact &impact : run->impacts)
            if (impact.scenarioID == scenario.id)
              lines->addWidget(labText(impact.ticker + " \u00b7 " + Fmt::decimal(impact.intensity, 1) + "\u00d7: " +
                                           Fmt::signedDecimal(impact.delta, 2) + " score points",
                                       LabTextStyle::calloutMono, content));
          return content;
        },
        group));
  return group;
}

} // namespace

// Follows the left snapshot's factor order and skips factors that the right one lacks. If either
// ticker has no snapshot the result is empty, and so is the comparison on screen.
std::vector<std::string> selectionComparisonLines(const SelectionRun &run, const std::string &left,
                                                  const std::string &right) {
  const SelectionSnapshot *a = snapshotOf(run, left);
  const SelectionSnapshot *b = snapshotOf(run, right);
  std::vector<std::string> lines;
  if (!a || !b)
    return lines;
  for (const SelectionFactorValue &fa : a->factors) {
    const auto fb = std::find_if(b->factors.begin(), b->factors.end(),
                                 [&](const SelectionFactorValue &value) { return value.factor == fa.factor; });
    if (fb == b->factors.end())
      continue;
    // Subtracts weighted contributions, each side with its own weight: 80 × 0.25 = 20 on the left
    // against 60 × 0.25 = 15 on the right gives 5 points in favour of the left. A negative number
    // favours the right.
    lines.push_back(panelFactorLabel(fa.factor) + ": " +
                    Fmt::signedDecimal(fa.normalizedValue * fa.weight - fb->normalizedValue * fb->weight, 2) +
                    " contribution points for " + a->ticker + " relative to " + b->ticker);
  }
  return lines;
}

std::string selectionCoveredText(const SelectionRun &run) {
  const auto covered = std::count_if(run.snapshots.begin(), run.snapshots.end(),
                                     [](const SelectionSnapshot &snapshot) { return isComparable(snapshot); });
  // Divides by the tickers asked for, not by the snapshots present, so a ticker without a snapshot
  // still counts as uncovered. Three comparable snapshots for five requested tickers read "3/5
  // covered".
  return std::to_string(covered) + "/" + std::to_string(run.request.tickers.size()) + " covered";
}

std::string selectionExportBytes(const SelectionRun &run, bool markdown) {
  if (markdown)
    return SelectionRunStore::markdown(run);
  return SelectionHash::data(toJson(run));
}

// Offers the ranked tickers on both sides but starts without lines; they appear once setPair() is
// called.
SelectionComparison::SelectionComparison(std::shared_ptr<const SelectionRun> run, const SelectionPanelContext &context,
                                         QWidget *parent)
    : QWidget(parent), run_(std::move(run)), left_(new QComboBox(this)), right_(new QComboBox(this)) {
  auto *column = panelColumn(this, 6, 8);
  auto *pickers = new QHBoxLayout();
  for (QComboBox *picker : {left_, right_}) {
    // The placeholder carries a blank ticker, so setPair() with a blank side finds it and shows
    // "Choose".
    picker->addItem(QStringLiteral("Choose"), QString());
    // Reads the member, since the parameter `run` was moved from in the initializer list.
    for (const SelectionRank &rank : run_->ranks)
      picker->addItem(QString::fromStdString(rank.ticker), QString::fromStdString(rank.ticker));
  }
  pickers->addWidget(new QLabel(QStringLiteral("A"), this));
  pickers->addWidget(left_);
  pickers->addWidget(new QLabel(QStringLiteral("B"), this));
  pickers->addWidget(right_);
  pickers->addStretch(1);
  column->addLayout(pickers);
  lines_ = new QVBoxLayout();
  column->addLayout(lines_);
  // The callbacks are copied out of the context, which is a reference and may not last as long as
  // this widget.
  const auto setLeft = context.setLeftTicker;
  const auto setRight = context.setRightTicker;
  // A choice is only reported through the callback. The lines change when setPair() is called with
  // the new pair.
  connect(left_, &QComboBox::activated, this, [this, setLeft](int index) {
    if (!syncing_ && setLeft)
      setLeft(left_->itemData(index).toString());
  });
  connect(right_, &QComboBox::activated, this, [this, setRight](int index) {
    if (!syncing_ && setRight)
      setRight(right_->itemData(index).toString());
  });
}

void SelectionComparison::setPair(const QString &left, const QString &right) {
  // Keeps the handlers quiet while the pickers are moved from code, so setting a pair can't be
  // reported back as a user's choice.
  syncing_ = true;
  // findData() gives -1 for a ticker that isn't ranked, which leaves the picker with nothing
  // selected.
  left_->setCurrentIndex(left_->findData(left));
  right_->setCurrentIndex(right_->findData(right));
  syncing_ = false;
  // takeAt() hands over the layout item but doesn't delete its label, so both have to be deleted
  // or old lines would stay on screen.
  while (QLayoutItem *item = lines_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const std::string &line : selectionComparisonLines(*run_, left.toStdString(), right.toStdString()))
    lines_->addWidget(labText(line, LabTextStyle::body, this));
}

// `comparison` must not be null. It receives the comparison widget, or null when the run shows no
// ranking, so the caller has to check it before calling setPair(). The widget belongs to the
// returned groups.
QWidget *makeSelectionRunGroups(std::shared_ptr<const SelectionRun> run, const SelectionPanelContext &context,
                                SelectionComparison **comparison) {
  auto *groups = new QWidget();
  auto *column = panelColumn(groups, 20, 0);
  column->addWidget(runGroup(run, context, groups));
  *comparison = nullptr;
  if (showsRanking(*run)) {
    auto *group = panelGroup("Why A ahead of B?", groups);
    auto *inner = panelColumn(group, 0, 0);
    *comparison = new SelectionComparison(run, context, group);
    inner->addWidget(*comparison);
    column->addWidget(group);
  }
  auto *coverage = panelGroup("Facts, coverage and exclusions", groups);
  auto *inner = panelColumn(coverage, 0, 0);
  // This shared pointer refers to the snapshots but shares ownership of the run, so holding the
  // list keeps the whole run alive without copying it.
  inner->addWidget(makeSelectionCoverage(std::shared_ptr<const std::vector<SelectionSnapshot>>(run, &run->snapshots),
                                         context));
  column->addWidget(coverage);
  column->addWidget(scenarioGroup(run, groups));
  return groups;
}

QWidget *makeSelectionCoverage(std::shared_ptr<const std::vector<SelectionSnapshot>> snapshots,
                               const SelectionPanelContext &context) {
  auto *list = new QWidget();
  auto *column = panelColumn(list, 10, 8);
  for (const SelectionSnapshot &snapshot : *snapshots) {
    const std::string title = snapshot.ticker + " \u00b7 " + snapshot.companyName + " \u00b7 " +
                              (isComparable(snapshot) ? "Comparable" : "Excluded");
    column->addWidget(new LazySection(
        QString::fromStdString(title),
        [shared = SharedSnapshot(snapshots, &snapshot), context] { return snapshotContent(shared, context); }, list));
  }
  return list;
}

SelectionFactList *makeSelectionFactList(const std::vector<const SelectionFact *> &facts,
                                         const SelectionPanelContext &context) {
  AppCoordinator *coordinator = context.coordinator;
  // Captures the coordinator pointer alone and looks up the opener at the click. The list passes
  // on web links only, so no scheme test is needed here.
  return new SelectionFactList(facts, [coordinator](const QUrl &url) {
    urlOpenerOf(coordinator->dependencies()).openUrl(url);
  });
}

QWidget *makeSelectionJournal(const std::vector<std::shared_ptr<const SelectionRun>> &runs,
                              const SelectionPanelContext &context) {
  auto *journal = new QWidget();
  auto *column = panelColumn(journal, 0, 0);
  if (runs.empty()) {
    auto *hint = labText(std::string("Saved selection runs appear here with their exact inputs, data and rules."),
                         LabTextStyle::body, journal);
    hint->setContentsMargins(8, 8, 8, 8);
    // Packed to the left, the hint would get its one-line width and the height of one line.
    column->setAlignment(Qt::AlignTop);
    column->addWidget(hint);
    return journal;
  }
  // Copied once for the handlers below, so they own a share of the store and don't refer to
  // `context`.
  const std::shared_ptr<SelectionLabStore> store = context.store;
  for (const std::shared_ptr<const SelectionRun> &shared : runs) {
    const SelectionRun &run = *shared;
    auto *row = new QWidget(journal);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(4, 4, 4, 4);
    auto *open = new QPushButton(
        mnemonicSafe(run.createdAt + " \u00b7 " + run.request.question + " \u00b7 " + run.status), row);
    // Captures the shared pointer, not the `run` reference, so the row still opens its run after
    // the list passed in is gone.
    QObject::connect(open, &QPushButton::clicked, open, [store, shared] { store->selected.set(shared); });
    line->addWidget(open);
    line->addStretch(1);
    line->addWidget(labText(selectionCoveredText(run), LabTextStyle::caption, row));
    auto *fork = new QPushButton(QStringLiteral("What if\u2026"), row);
    QObject::connect(fork, &QPushButton::clicked, fork, [store, shared] { store->fork(*shared); });
    line->addWidget(fork);
    column->addWidget(row);
  }
  return journal;
}

void exportSelectionRun(const SelectionRun &run, bool markdown, const SelectionPanelContext &context) {
  // A run with the ID 42 is offered as "selection-42.md" or "selection-42.json".
  const QString suggested = QString::fromStdString("selection-" + run.id + (markdown ? ".md" : ".json"));
  const std::optional<QString> chosen =
      fileDialogsOf(context.coordinator->dependencies()).saveFileName(context.dialogParent, suggested, QString());
  // No answer or an empty name means the dialog was cancelled, so nothing is written and no error
  // is set.
  if (!chosen || chosen->isEmpty())
    return;
  // Building the bytes happens inside the try as well, so a failure there is reported through the
  // store's error just like a failed write. Nothing derived from std::exception escapes into Qt's
  // click handling.
  try {
    writeFileAtomically(std::filesystem::path(chosen->toStdString()), selectionExportBytes(run, markdown));
  } catch (const std::exception &failure) {
    context.store->error.set(failure.what());
  }
}

} // namespace lv
