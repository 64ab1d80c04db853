// The palette card: search bar, command rows and archive hits, the search progress and its warnings.
#include "app/palette/CommandPaletteView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/TimerSource.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/SurfacePainter.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/palette/ArchiveHitSheet.hpp"
#include "app/palette/PaletteRows.hpp"
#include "app/palette/PaletteTextField.hpp"
#include "app/intel/SharedWorkbench.hpp"
#include "core/search/LocalArchiveSearch.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The platform's orange, in which search warnings are written.
const QColor kWarningOrange(255, 149, 0);

// Multiplies the alpha the colour already has instead of replacing it: 0.5 scaled by 0.14 gives
// 0.07.
QColor scaledAlpha(QColor colour, qreal factor) {
  colour.setAlphaF(colour.alphaF() * factor);
  return colour;
}

// A widget that fills itself with one colour.
class FilledArea : public QWidget {
public:
  FilledArea(QColor fill, QWidget *parent) : QWidget(parent), fill_(fill) {}

protected:
  void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), fill_); }

private:
  QColor fill_;
};

// The match count in its capsule.
class CountCapsule : public QLabel {
public:
  explicit CountCapsule(QWidget *parent) : QLabel(parent) {
    setObjectName("palette_match_count");
    styleLabel(this, monospacedFont(11, QFont::Medium), AppPalette::mutedText);
    setContentsMargins(6, 2, 6, 2);
  }

protected:
  void paintEvent(QPaintEvent *event) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SurfaceLook look;
    look.fill = AppSurface::s1;
    // Half the height rounds the ends fully, whatever the font makes of the label's size.
    look.cornerRadius = height() / 2.0;
    paintSurface(painter, QRectF(rect()), look);
    // Ended before QLabel paints its text, since a widget can have only one active painter at a
    // time.
    painter.end();
    QLabel::paintEvent(event);
  }
};

// The card's content: its frame runs from 480 × 380 to 700 × 600 and asks for 580 × 460.
class PaletteCard : public QWidget {
public:
  explicit PaletteCard(QWidget *parent) : QWidget(parent) {
    setMinimumSize(480, 380);
    setMaximumSize(700, 600);
  }
  QSize sizeHint() const override { return {580, 460}; }
};

QWidget *makeEmptyResults(QWidget *parent) {
  auto *empty = new QWidget(parent);
  empty->setObjectName("palette_empty_state");
  auto *column = new QVBoxLayout(empty);
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(12);
  column->addWidget(new SymbolView("magnifyingglass", 28, withOpacity(AppPalette::mutedText, 0.6), SymbolWeight::light, empty),
                    0, Qt::AlignHCenter);
  QLabel *title = makeLabel("No matches", systemFont(14, QFont::DemiBold), AppPalette::ice, empty);
  QLabel *message = makeLabel("Try a different keyword.", systemFont(12, QFont::Normal), AppPalette::mutedText, empty);
  column->addWidget(title, 0, Qt::AlignHCenter);
  column->addWidget(message, 0, Qt::AlignHCenter);
  return empty;
}

// Hidden at once because deleteLater() acts only when control returns to the event loop; until
// then the old widgets would show among the new ones. Taking an item out makes the caller its
// owner, and deleting it does not delete its widget. A stretch has no widget, so just the item
// goes.
void clearLayout(QVBoxLayout *layout) {
  while (QLayoutItem *item = layout->takeAt(0)) {
    if (QWidget *widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

} // namespace

PaletteEnvironment productionPaletteEnvironment(AppCoordinator &coordinator) {
  PaletteEnvironment environment;
  environment.defaults = coordinator.dependencies().defaults;
  environment.search = [](const std::string &query, const CancelToken &cancel) {
    return sharedArchiveSearch().search(query, &cancel);
  };
  environment.timers = coordinator.dependencies().timers;
  environment.executor = coordinator.dependencies().executor;
  return environment;
}

// environment.defaults must not be null. model_ is declared before environment_, so it is built
// from the defaults before the environment is moved; it keeps only a reference, and environment_
// holds the shared pointer that keeps the defaults alive. Swapping the two members would
// dereference a pointer already moved away.
CommandPaletteView::CommandPaletteView(std::vector<CommandItem> commands, PaletteEnvironment environment,
                                       std::function<void()> close, QWidget *parent)
    : QWidget(parent), model_(std::move(commands), *environment.defaults, std::move(close)),
      environment_(std::move(environment)) {
  setObjectName("command_palette");
  setAccessibleName("Command palette");
  if (!environment_.timers)
    ownTimers_ = std::make_unique<QtTimerSource>(*this);
  TimerSource &timers = environment_.timers ? *environment_.timers : *ownTimers_;
  tasks_ = std::make_unique<TaskScope>(*this, timers, environment_.executor);

  auto *card = new PaletteCard(this);
  auto *column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto *searchBar = new FilledArea(scaledAlpha(AppSurface::s1, 0.14), card);
  auto *searchRow = new QHBoxLayout(searchBar);
  searchRow->setContentsMargins(16, 16, 16, 16);
  searchRow->setSpacing(10);
  searchRow->addWidget(new SymbolView("magnifyingglass", 16, AppPalette::ember, SymbolWeight::regular, searchBar));
  // The callbacks go by position: one row up, one row down, run the selection, close.
  field_ = new PaletteTextField({[this] { selectionMoved(-1); }, [this] { selectionMoved(1); },
                                 [this] { executeSelected(); }, [this] { model_.close(); }},
                                searchBar);
  searchRow->addWidget(field_, 1);
  count_ = new CountCapsule(searchBar);
  count_->hide();
  searchRow->addWidget(count_);
  column->addWidget(searchBar);

  auto *divider = new FilledArea(white(0.08), card);
  divider->setFixedHeight(1);
  column->addWidget(divider);

  scroll_ = new QScrollArea(card);
  scroll_->setObjectName("palette_results");
  scroll_->setFrameShape(QFrame::NoFrame);
  // Lets the list follow the viewport's width, so that rows fill it; with the horizontal bar off,
  // wider content could not be reached.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  results_ = new QWidget(scroll_);
  results_->setAutoFillBackground(false);
  resultsLayout_ = new QVBoxLayout(results_);
  resultsLayout_->setContentsMargins(14, 14, 14, 14);
  resultsLayout_->setSpacing(12);
  scroll_->setWidget(results_);
  column->addWidget(scroll_, 1);

  progress_ = new QWidget(card);
  progress_->setObjectName("palette_search_progress");
  auto *progressRow = new QHBoxLayout(progress_);
  progressRow->setContentsMargins(8, 8, 8, 8);
  auto *spinner = new QProgressBar(progress_);
  // An empty range makes the bar show a busy indicator, as the search reports no progress.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(60, 8);
  progressRow->addWidget(spinner);
  progressRow->addWidget(makeLabel(QString::fromUtf8("Searching local archives\u2026"), AppType::caption(),
                                   AppPalette::mutedText, progress_));
  progressRow->addStretch(1);
  progress_->hide();
  column->addWidget(progress_);

  warnings_ = new QWidget(card);
  warnings_->setObjectName("palette_warnings");
  warningsLayout_ = new QVBoxLayout(warnings_);
  warningsLayout_->setContentsMargins(0, 0, 0, 0);
  warningsLayout_->setSpacing(0);
  warnings_->hide();
  column->addWidget(warnings_);

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(28, 28, 28, 28);
  outer->addWidget(glassPanel(card));

  scrollAnimation_ = new QVariantAnimation(this);
  scrollAnimation_->setDuration(120);
  scrollAnimation_->setEasingCurve(easeOutCurve());
  connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant &value) { scroll_->verticalScrollBar()->setValue(value.toInt()); });

  // textEdited fires for the user's edits only, not for text set by code. setQuery() therefore
  // calls queryChanged() itself, and each change is handled once.
  connect(field_, &QLineEdit::textEdited, this, [this](const QString &text) { queryChanged(text.toStdString()); });
  // Must follow the widgets and scrollAnimation_, which it uses at once. A search starts here too,
  // with the empty query.
  rebuildResults();
  startArchiveSearch();
}

// Done in the body, while model_ and the child widgets still exist, because runArchiveSearch()
// uses both when it resumes.
CommandPaletteView::~CommandPaletteView() { tasks_->shutdown(); }

// Defined here because the header only declares ArchiveHitSheet, and QPointer needs the full type
// to hand out the pointer.
ArchiveHitSheet *CommandPaletteView::detailSheet() const { return sheet_; }

QSize CommandPaletteView::sizeHint() const { return layout()->sizeHint(); }

void CommandPaletteView::setQuery(const QString &query) {
  field_->showText(query);
  queryChanged(query.toStdString());
}

// The model goes first, since rebuilding reads the new query and the reset selection from it.
// Command rows change at once, while archive hits of the previous query stay listed until the
// delayed search ends.
void CommandPaletteView::queryChanged(std::string query) {
  model_.setQuery(std::move(query));
  rebuildResults();
  startArchiveSearch();
}

// The new number is taken after the old task is cancelled, so when that task resumes and abandons
// its search, its number is out of date and the searching flag stays set. The progress row
// therefore shows during the delay as well.
void CommandPaletteView::startArchiveSearch() {
  archiveTask_.cancel();
  const std::uint64_t search = model_.beginArchiveSearch();
  archiveTask_ = tasks_->spawn(runArchiveSearch(model_.query(), search));
  refreshStatus();
}

// The query comes by value because the coroutine outlives the call that starts it; a reference
// could dangle after the first co_await.
Async<void> CommandPaletteView::runArchiveSearch(std::string query, std::uint64_t search) {
  co_await tasks_->sleep(kArchiveSearchDelay);
  // The wait can also end through cancellation, so this is checked before any search is started; a
  // quick typist thus causes one search, not one per key.
  if (tasks_->isCancelled()) {
    model_.abandonArchiveSearch(search);
    refreshStatus();
    co_return;
  }
  // Holds its own copies of the function and the query, because it runs off the GUI thread and
  // must not touch the view.
  const auto work = [find = environment_.search, query](const CancelToken &cancel) {
    return find ? find(query, cancel) : ArchiveSearchResult{};
  };
  // A finished search fills result, an error fills failure, and a search that reports its own
  // cancellation leaves both empty. That exception has its own handler ahead of the general one so
  // that it never turns into a warning.
  std::optional<ArchiveSearchResult> result;
  std::optional<std::string> failure;
  try {
    result = co_await tasks_->background(work);
  } catch (const ArchiveSearchCancelled &) {
  } catch (const std::exception &error) {
    failure = error.what();
  }
  // A result that arrives after the task was cancelled is dropped as well.
  if (tasks_->isCancelled() || (!result && !failure)) {
    model_.abandonArchiveSearch(search);
    refreshStatus();
    co_return;
  }
  if (failure)
    model_.failArchiveSearch(search, std::move(*failure));
  else
    model_.finishArchiveSearch(search, std::move(*result));
  // Ends with refreshStatus(), so this path needs no call of its own as the abandoned ones do. The
  // selected index is kept, even if another row now stands there.
  rebuildResults();
}

// A running scroll is stopped because its target was worked out from the old rows. rows_ is
// emptied together with the layout, as it holds plain pointers to widgets about to be deleted.
void CommandPaletteView::rebuildResults() {
  scrollAnimation_->stop();
  clearLayout(resultsLayout_);
  rows_.clear();
  const std::vector<const CommandItem *> flat = model_.flatItems();
  const std::vector<ArchiveSearchHit> &hits = model_.archiveResult().hits;
  // Without a query an empty list stays blank, as there is nothing to suggest a different keyword
  // for.
  if (flat.empty() && hits.empty() && !model_.query().empty()) {
    resultsLayout_->addWidget(makeEmptyResults(results_));
  } else {
    // Rows are appended in the order of flatItems() and then the hits, so that an index in rows_
    // equals the model's selectedIndex().
    for (const DisplaySection &section : model_.displaySections()) {
      resultsLayout_->addWidget(makeSectionHeader(section.section, results_));
      for (const CommandItem *item : section.items) {
        auto *row = new PaletteCommandRow(*item, results_);
        // The pointer leads into the model's command list, which stays unchanged while the rows
        // exist.
        connect(row, &QAbstractButton::clicked, this, [this, item] { model_.execute(*item); });
        resultsLayout_->addWidget(row);
        rows_.push_back(row);
      }
    }
    if (!hits.empty()) {
      QLabel *label = makeLabel("LOCAL ARCHIVES", AppType::caption(), AppPalette::mutedText, results_);
      label->setObjectName("palette_archives_header");
      resultsLayout_->addWidget(label);
      for (const ArchiveSearchHit &hit : hits) {
        auto *row = new PaletteArchiveRow(hit, results_);
        // The hit is read from the row and not captured from the loop, because a later search
        // replaces the model's list of hits.
        connect(row, &QAbstractButton::clicked, this, [this, row] { openDetail(row->hit()); });
        resultsLayout_->addWidget(row);
        rows_.push_back(row);
      }
    }
  }
  // Takes up the spare height, so a short list sits at the top instead of spreading out.
  resultsLayout_->addStretch(1);
  showSelection(false);
  refreshStatus();
}

// Called whenever the query, the result or the searching flag may have changed, since nothing here
// updates by itself. The count covers both kinds of row: 4 commands and 3 hits show 7.
void CommandPaletteView::refreshStatus() {
  const std::size_t matches = model_.flatItems().size() + model_.archiveResult().hits.size();
  count_->setVisible(!model_.query().empty());
  count_->setText(QString::number(matches));
  count_->setAccessibleName(QString::number(matches) + " matches");
  progress_->setVisible(model_.isSearching());

  // The lines are made afresh each time; otherwise every call would add the same warnings again.
  clearLayout(warningsLayout_);
  for (const std::string &warning : model_.archiveResult().warnings) {
    QLabel *line = makeLabel(qtText(warning), AppType::caption(), kWarningOrange, warnings_);
    line->setObjectName("palette_warning");
    line->setWordWrap(true);
    line->setContentsMargins(6, 6, 6, 6);
    warningsLayout_->addWidget(line);
  }
  warnings_->setVisible(!model_.archiveResult().warnings.empty());
}

// Scrolls only if the index really changed. The rows are restyled even at the end of the list,
// because the key press may have lifted the hold on a command that starts a run.
void CommandPaletteView::selectionMoved(int delta) {
  const int before = model_.selectedIndex();
  model_.moveSelection(delta);
  showSelection(model_.selectedIndex() != before);
}

void CommandPaletteView::showSelection(bool scroll) {
  const int selected = model_.selectedIndex();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const bool isSelected = static_cast<int>(i) == selected;
    if (auto *command = qobject_cast<PaletteCommandRow *>(rows_[i])) {
      // Set on every command row, not just the selected one, because the answer depends on whether
      // the user has chosen anything yet.
      command->setReturnRuns(model_.returnRuns(command->item()));
      command->setSelected(isSelected);
    }
    else if (auto *archive = qobject_cast<PaletteArchiveRow *>(rows_[i]))
      archive->setSelected(isSelected);
  }
  if (!scroll || selected < 0 || selected >= static_cast<int>(rows_.size()))
    return;
  // Centre the selected row in the list.
  results_->layout()->activate();
  const QWidget *row = rows_[static_cast<std::size_t>(selected)];
  QScrollBar *bar = scroll_->verticalScrollBar();
  // A row at 600 that is 40 high, in a viewport of 300, gives 600 + 20 - 150 = 470. The clamp
  // keeps rows near either end from asking for a position the bar cannot take.
  const int target = std::clamp(row->y() + row->height() / 2 - scroll_->viewport()->height() / 2, bar->minimum(), bar->maximum());
  scrollAnimation_->stop();
  if (reduceMotion() || target == bar->value()) {
    bar->setValue(target);
    return;
  }
  // Starts from where the bar is now, so a key press in the middle of a scroll carries on without
  // a jump.
  scrollAnimation_->setStartValue(bar->value());
  scrollAnimation_->setEndValue(target);
  scrollAnimation_->start();
}

// The model either ran a command or stored a hit; a stored hit is the sign to open its detail.
void CommandPaletteView::executeSelected() {
  model_.executeSelected();
  if (model_.selectedArchive() && !sheet_)
    openDetail(*model_.selectedArchive());
}

void CommandPaletteView::openDetail(const ArchiveSearchHit &hit) {
  if (sheet_)
    return;
  // hit may refer to the model's own stored hit. The setter takes its argument by value, so the
  // copy is made before the stored one is overwritten.
  model_.setSelectedArchive(hit);
  sheet_ = new ArchiveHitSheet(hit, this);
  connect(sheet_, &QDialog::finished, this, [this] {
    // Cleared on closing, or the next Return on a command row would find the old hit and open its
    // detail again. The sheet is deleted later because it is still sending this signal, and the
    // focus goes back to the field so that typing can go on.
    model_.setSelectedArchive(std::nullopt);
    if (sheet_)
      sheet_->deleteLater();
    sheet_ = nullptr;
    field_->setFocus(Qt::OtherFocusReason);
  });
  // Returns at once, so the palette's code does not wait for the sheet; what follows its closing
  // is in the handler above.
  sheet_->show();
}

} // namespace lv
