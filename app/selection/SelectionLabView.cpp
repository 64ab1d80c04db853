// The selection lab page: its layout, the rules for which sections show, and the hand-overs to other screens.
#include "app/selection/SelectionLabView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/selection/SelectionLabPanels.hpp"
#include "app/selection/SelectionLabStore.hpp"
#include "app/selection/SelectionLabText.hpp"
#include "app/selection/SelectionRequestForm.hpp"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lv {

namespace {

// Old panels go on the next turn: the button that asked for the change may still be inside its click.
void retirePanel(QWidget *&panel) {
  // The pointer comes in by reference so that the caller's field ends up null. On the first build
  // there is no panel yet to retire.
  if (!panel)
    return;
  // Hiding takes effect at once, while deletion waits for the event loop. Without it the old panel
  // would stay visible beside its replacement until then.
  panel->hide();
  panel->deleteLater();
  panel = nullptr;
}

} // namespace

// Builds the page from top to bottom, then connects the stores, then calls refresh for the first
// contents. The result and journal areas start as empty layouts that the rebuild methods fill.
SelectionLabView::SelectionLabView(AppCoordinator &coordinator, QWidget *parent,
                                   std::shared_ptr<SelectionLabStore> store)
    : QWidget(parent), coordinator_(coordinator),
      store_(store ? std::move(store) : SelectionLabStore::make(coordinator)) {
  setObjectName(QStringLiteral("selection_lab_view"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The page fits its width: its sections wrap or elide rather than shift sideways under the wheel.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  auto *page = new QWidget(scroll);
  scroll->setWidget(page);
  auto *column = new QVBoxLayout(page);
  column->setSpacing(20);
  column->setContentsMargins(24, 24, 24, 24);
  column->setAlignment(Qt::AlignTop);

  column->addWidget(labText(std::string("Selection Lab"), LabTextStyle::largeTitle, page));
  QLabel *subtitle = labText(std::string("Compare companies using dated facts and editable scenarios. Save a sourced "
                                         "research decision."),
                             LabTextStyle::body, page);
  makeLabDimmed(*subtitle);
  column->addWidget(subtitle);

  auto *request = new QGroupBox(QStringLiteral("Selection request"), page);
  auto *requestColumn = new QVBoxLayout(request);
  requestColumn->setContentsMargins(0, 0, 0, 0);
  form_ = new SelectionRequestForm(store_, request);
  requestColumn->addWidget(form_);
  column->addWidget(request);

  auto *paperRow = new QHBoxLayout();
  paperTicker_ = new QLineEdit(page);
  paperTicker_->setPlaceholderText(QStringLiteral("Ticker for paper review"));
  paperTicker_->setFixedWidth(150);
  paperButton_ = new QPushButton(QStringLiteral("Add to paper order draft"), page);
  paperButton_->setEnabled(false);
  // textEdited reports typing only, so the setText inside setLeftTicker does not come back through
  // here.
  connect(paperTicker_, &QLineEdit::textEdited, this, [this](const QString &text) { setLeftTicker(text); });
  connect(paperButton_, &QPushButton::clicked, this, [this] {
    // The draft gets the ticker in upper case ("abc" goes over as "ABC") while left_ keeps what
    // was typed. It is set before the sidebar switches, so it is already in place when the
    // portfolio is selected.
    coordinator_.portfolioStore.manualOrderTicker.set(left_.toUpper().toStdString());
    coordinator_.selectedSidebar.set(SidebarItem::portfolio);
  });
  paperTicker_->setObjectName(QStringLiteral("selection_paper_ticker"));
  paperButton_->setObjectName(QStringLiteral("selection_paper_draft"));
  submitOnReturn(*paperTicker_, *paperButton_);
  paperRow->addWidget(paperTicker_);
  paperRow->addWidget(paperButton_);
  paperRow->addStretch(1);
  column->addLayout(paperRow);

  stage_ = labText(std::string(), LabTextStyle::callout, page);
  column->addWidget(stage_);
  errorRow_ = new QWidget(page);
  auto *errorLine = new QHBoxLayout(errorRow_);
  errorLine->setContentsMargins(0, 0, 0, 0);
  auto *icon = new QLabel(errorRow_);
  icon->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle"), 16, QColor(255, 149, 0),
                               SymbolWeight::regular, devicePixelRatioF()));
  errorText_ = labText(std::string(), LabTextStyle::body, errorRow_);
  makeLabOrange(*errorText_);
  makeLabSelectable(*errorText_);
  errorLine->addWidget(icon, 0, Qt::AlignTop);
  errorLine->addWidget(errorText_, 1);
  column->addWidget(errorRow_);

  resultArea_ = new QVBoxLayout();
  resultArea_->setSpacing(20);
  column->addLayout(resultArea_);

  auto *journal = new QGroupBox(QStringLiteral("Immutable research journal"), page);
  journalArea_ = new QVBoxLayout(journal);
  column->addWidget(journal);

  connect(store_.get(), &ObservableStore::changed, this, &SelectionLabView::refresh);
  // The false keeps a field the user has just emptied from being filled again under their hands.
  // Only showEvent asks for that.
  connect(&coordinator_, &ObservableStore::changed, this, [this] { followWatchlistUniverse(false); });
  refresh();
}

// The running read holds its own share of the store and never touches the view, so cancelling is
// enough here and there is nothing to wait for.
SelectionLabView::~SelectionLabView() { appearTask_.cancel(); }

// Typing in the paper field and picks made in the result panels both arrive here, which keeps the
// field, the button and the comparison on one ticker.
void SelectionLabView::setLeftTicker(const QString &ticker) {
  left_ = ticker;
  // When the text came from the field itself it already matches, and setting it again would throw
  // the caret to the end.
  if (paperTicker_->text() != ticker)
    paperTicker_->setText(ticker);
  paperButton_->setEnabled(!left_.isEmpty());
  if (comparison_)
    comparison_->setPair(left_, right_);
}

void SelectionLabView::setRightTicker(const QString &ticker) {
  right_ = ticker;
  if (comparison_)
    comparison_->setPair(left_, right_);
}

void SelectionLabView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  followWatchlistUniverse(true);
  // Coming back while the last appearance's read of the runs is under way joins it.
  if (appearTask_.isActive() && !appearTask_.isCancelled())
    return;
  appearTask_ = coordinator_.tasks().spawn(appear(store_));
}

// Example: the last fill was "AAA, BBB" and the field still reads so; when CCC joins the
// watchlist, the field becomes "AAA, BBB, CCC". Had the user cut it to "AAA", it would no longer
// equal universeFill_ and would be left alone.
void SelectionLabView::followWatchlistUniverse(bool fillEmpty) {
  const std::string &shown = store_->tickerText();
  // Before the first fill universeFill_ is empty and would equal an empty field. The first test
  // keeps that from counting as followed.
  const bool followed = !universeFill_.empty() && shown == universeFill_;
  if (!followed && !(fillEmpty && shown.empty()))
    return;
  std::string joined;
  for (const std::string &ticker : coordinator_.researchStore.resolvedTickers())
    joined += (joined.empty() ? "" : ", ") + ticker;
  // An empty watchlist does not wipe the field, and an unchanged list causes no store write.
  if (joined.empty() || joined == shown)
    return;
  // The copy has to come first, because the next statement moves the text out of joined.
  universeFill_ = joined;
  store_->tickerText.set(std::move(joined));
}

// The read of the runs the appearance started is left to finish: coming back meanwhile joins it.
void SelectionLabView::hideEvent(QHideEvent *event) { QWidget::hideEvent(event); }

// Static, with the store passed by value, so the coroutine keeps the store alive across its wait
// without depending on the view.
Async<void> SelectionLabView::appear(std::shared_ptr<SelectionLabStore> store) {
  co_await store->load();
}

// Runs on every change of the store. The form and the labels are cheap to update; the two rebuild
// methods compare a key first and usually have nothing to do.
void SelectionLabView::refresh() {
  form_->sync();
  const SelectionLabStore &lab = *store_;
  stage_->setText(QString::fromStdString(lab.stage()));
  errorRow_->setVisible(lab.error().has_value());
  errorText_->setText(QString::fromStdString(lab.error().value_or(std::string())));
  rebuildResults();
  rebuildJournal();
}

void SelectionLabView::rebuildResults() {
  const SelectionLabStore &lab = *store_;
  std::string key;
  // A selected run wins over prepared snapshots. With neither, the key stays empty and the area is
  // left blank.
  if (lab.selected()) {
    // The hashes are in the key so that a run whose contents differ under the same id still gets
    // new panels.
    key = "run|" + lab.selected()->id + "|" + lab.selected()->snapshotHash + "|" + lab.selected()->resultHash;
  } else if (!lab.prepared().empty()) {
    key = "prepared";
    for (const SelectionSnapshot &snapshot : lab.prepared())
      key += "|" + snapshot.ticker;
  }
  // Without this check each store change would replace the panels, along with any state they hold.
  if (key == resultKey_)
    return;
  resultKey_ = key;
  retirePanel(results_);
  // The comparison came with the panels just retired. Clearing it keeps the ticker setters from
  // reaching a deleted widget.
  comparison_ = nullptr;
  shownRun_.reset();
  if (key.empty())
    return;
  SelectionPanelContext context;
  context.coordinator = &coordinator_;
  context.store = store_;
  context.dialogParent = this;
  context.setLeftTicker = [this](const QString &ticker) { setLeftTicker(ticker); };
  context.setRightTicker = [this](const QString &ticker) { setRightTicker(ticker); };
  if (lab.selected()) {
    shownRun_ = lab.selected();
    // The call also fills in comparison_ when the run has one. A new comparison then needs the
    // current pair, since the tickers may have been chosen before it existed.
    results_ = makeSelectionRunGroups(shownRun_, context, &comparison_);
    if (comparison_)
      comparison_->setPair(left_, right_);
  } else {
    auto *group = new QGroupBox(QStringLiteral("Facts, coverage and exclusions"));
    auto *inner = new QVBoxLayout(group);
    inner->setContentsMargins(0, 0, 0, 0);
    // The coverage panel gets its own copy of the snapshots, so a later change to the store's list
    // does not alter what it was given.
    inner->addWidget(makeSelectionCoverage(std::make_shared<const std::vector<SelectionSnapshot>>(lab.prepared()),
                                           context));
    results_ = group;
  }
  // Adding the panel to the layout gives it the page as parent, which from then on owns it.
  resultArea_->addWidget(results_);
}

void SelectionLabView::rebuildJournal() {
  const SelectionLabStore &lab = *store_;
  // The fixed prefix means the key is never empty, so the first call always differs from
  // journalKey_ and builds the journal even when there are no runs.
  std::string key = "journal";
  for (const SharedSelectionRun &run : lab.runs())
    key += "|" + run->id;
  if (key == journalKey_)
    return;
  journalKey_ = key;
  retirePanel(journal_);
  SelectionPanelContext context;
  context.coordinator = &coordinator_;
  context.store = store_;
  context.dialogParent = this;
  journal_ = makeSelectionJournal(lab.runs(), context);
  journalArea_->addWidget(journal_);
}

} // namespace lv
