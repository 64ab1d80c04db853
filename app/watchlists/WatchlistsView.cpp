// The watchlists screen: saved lists on the left, the draft editor and templates on the right.
#include "app/watchlists/WatchlistsView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorWatchlists.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/EmptyStateView.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumEditor.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/kit/TokenCloud.hpp"
#include "app/watchlists/WatchlistCards.hpp"
#include "core/foundation/Text.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace lv {

namespace {

QString qt(const std::string &text) { return QString::fromStdString(text); }

QStringList qtList(const std::vector<std::string> &texts) {
  QStringList list;
  for (const auto &text : texts)
    list.append(qt(text));
  return list;
}

// Maps the toolkit-free tint from the templates table to a palette colour, so that table needs no
// Qt types.
QColor templateTint(WatchlistTemplateTint tint) {
  switch (tint) {
  case WatchlistTemplateTint::ember:
    return AppPalette::ember;
  case WatchlistTemplateTint::ocean:
    return AppPalette::ocean;
  case WatchlistTemplateTint::success:
    return AppPalette::success;
  case WatchlistTemplateTint::mutedText:
    return AppPalette::mutedText;
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can still
  // warn when a new tint is left out.
  return AppPalette::mutedText;
}

// Up to this wide, a section title keeps its subtitle on one line beside a tag.
constexpr int kTitleLineWidth = 360;

// A row of a section title on the left and a tag on the right. The title keeps its line; a tag that
// holds a long name gives way and elides.
QHBoxLayout *titledRow(const QString &title, const QString &subtitle, QWidget *tag, QWidget *parent) {
  auto *row = new QHBoxLayout();
  row->setSpacing(12);
  auto *heading = new StageSectionTitle(title, subtitle, parent);
  const QLabel *line = heading->subtitleLabel();
  // The least width is the subtitle's own width plus one pixel, capped at kTitleLineWidth: a
  // 250-pixel subtitle asks for 251, a 500-pixel one for 360 and has to wrap or clip beyond that.
  heading->setMinimumWidth(std::min(kTitleLineWidth, line->fontMetrics().horizontalAdvance(line->text()) + 1));
  row->addWidget(heading, 1);
  if (tag)
    row->addWidget(tag, 0, Qt::AlignTop);
  return row;
}

// Makes a holder widget with a margin-free vertical layout. The widget is the return value and its
// layout comes back through the pointer argument, so callers can go on adding rows to it.
QWidget *column(QWidget *parent, int spacing, QVBoxLayout **layout) {
  auto *holder = new QWidget(parent);
  auto *stack = new QVBoxLayout(holder);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  *layout = stack;
  return holder;
}

// A column that scrolls up and down only: it asks for its content's least width, so the row it
// stands in narrows its neighbour instead of cutting off the right edges of its panels.
class ColumnScrollArea final : public QScrollArea {
public:
  using QScrollArea::QScrollArea;
  // QScrollArea's own hint says nothing of the content's width. Here the width is raised to the
  // content's least width plus the frame on both sides: 500 with a 2-pixel frame gives 504. The
  // height is left as it was, so the column can still be shorter than its content and scroll.
  QSize minimumSizeHint() const override {
    QSize least = QScrollArea::minimumSizeHint();
    if (widget())
      least.setWidth(std::max(least.width(), widget()->minimumSizeHint().width() + 2 * frameWidth()));
    return least;
  }
};

// The area takes ownership of the content through setWidget(), so from then on the content is
// deleted with the area.
QScrollArea *quietScrollArea(QWidget *content, QWidget *parent) {
  auto *area = new ColumnScrollArea(parent);
  area->setWidget(content);
  // Without this the content would keep its own size instead of filling the viewport, and its
  // layouts would not follow the window's width.
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  // Both columns wrap and size to the window's width; a page never scrolls sideways.
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The last selector goes from the area through its viewport to the content widget, and no
  // deeper, so the panels inside keep the backgrounds they paint themselves.
  area->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
  return area;
}

} // namespace

// The builders run first because refreshFromStores() writes into widgets they create: the two
// tags, the delete button and the rail's body. From then on each change signal of the coordinator
// leads to refreshFromStores(), which updates the tags, lets the drafts follow the store through
// followStore() and rebuilds the rail if what it shows has changed. The drafts themselves stay
// blank until the first showEvent().
WatchlistsView::WatchlistsView(AppCoordinator &coordinator, QWidget *parent)
    : QWidget(parent), coordinator_(coordinator) {
  setObjectName("watchlists_view");
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(24, 24, 24, 24);
  stack->setSpacing(18);
  stack->addWidget(buildHero());
  auto *body = new QHBoxLayout();
  body->setSpacing(18);
  body->addWidget(buildRail());
  body->addWidget(buildEditor(), 1);
  stack->addLayout(body, 1);

  // The toast is a child of the view but in no layout, so it floats over the panels;
  // placeUndoToast() gives it its geometry.
  undoToast_ = new WatchlistUndoToast(this);
  undoToast_->hide();
  connect(undoToast_->undoButton(), &QAbstractButton::clicked, this, [this] { undoDelete(); });

  connect(&coordinator_, &ObservableStore::changed, this, [this] { refreshFromStores(); });
  // No change signal has arrived yet, so the first state is read by hand.
  refreshFromStores();
}

QWidget *WatchlistsView::buildHero() {
  auto *content = new QWidget(this);
  auto *row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(new StageSectionTitle("Watchlists", "Curated research baskets", content), 1);
  countTag_ = new InsightTag(QString(), AppPalette::ocean, TagStyle::solid, content);
  countTag_->setObjectName("watchlists_count");
  row->addWidget(countTag_, 0, Qt::AlignVCenter);
  SurfacePanel *hero = heroSurface(content, QStringLiteral("hero-watchlists"));
  hero->setObjectName("watchlists_hero");
  return hero;
}

QWidget *WatchlistsView::buildRail() {
  QVBoxLayout *stack = nullptr;
  QWidget *content = column(this, 14, &stack);
  stack->addWidget(new StageSectionTitle("Lists", "Curated research baskets", content));
  // The title stays for good, while this inner body is the slot in which rebuildRail() swaps one
  // content widget for the next.
  QWidget *body = column(content, 0, &railBody_);
  stack->addWidget(body, 1);
  SurfacePanel *rail = glassPanel(content);
  rail->setObjectName("watchlists_rail");
  rail->setMinimumWidth(240);
  rail->setMaximumWidth(340);
  rail->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  rail->resize(280, rail->height());
  return rail;
}

QWidget *WatchlistsView::buildEditor() {
  QVBoxLayout *stack = nullptr;
  QWidget *content = column(this, 18, &stack);
  stack->addWidget(buildHeaderPanel());
  stack->addWidget(buildCompositionPanel());
  stack->addWidget(buildTemplatePanel());
  // Takes up spare height, so the panels stay together at the top of a tall window.
  stack->addStretch(1);
  QScrollArea *area = quietScrollArea(content, this);
  area->setObjectName("watchlists_editor");
  return area;
}

QWidget *WatchlistsView::buildHeaderPanel() {
  QVBoxLayout *stack = nullptr;
  QWidget *content = column(this, 14, &stack);
  basketTag_ = new InsightTag("NEW BASKET", AppPalette::ember, TagStyle::solid, content);
  basketTag_->setElidesText(true);
  basketTag_->setObjectName("watchlist_editor_tag");
  stack->addLayout(titledRow("Editor", "Build a high-signal basket", basketTag_, content));
  auto *metrics = new QHBoxLayout();
  metrics->setSpacing(12);
  symbolsMetric_ = new LabeledMetric("Symbols", "0", false, content);
  cryptoMetric_ = new LabeledMetric("Crypto", "0", false, content);
  equityMetric_ = new LabeledMetric("Equity", "0", false, content);
  symbolsMetric_->setObjectName("watchlist_metric_symbols");
  cryptoMetric_->setObjectName("watchlist_metric_crypto");
  equityMetric_->setObjectName("watchlist_metric_equity");
  for (LabeledMetric *metric : {symbolsMetric_, cryptoMetric_, equityMetric_})
    metrics->addWidget(metric, 1);
  stack->addLayout(metrics);
  return glassPanel(content);
}

QWidget *WatchlistsView::buildCompositionPanel() {
  QVBoxLayout *stack = nullptr;
  QWidget *content = column(this, 14, &stack);
  stack->addWidget(new StageSectionTitle("Composition", "Name, symbols, and actions", content));
  nameField_ = new PremiumTextField("Watchlist Name", "AI Leaders", QString(), QStringLiteral("textformat"),
                                    std::nullopt, content);
  nameField_->setObjectName("watchlist_name_field");
  stack->addWidget(nameField_);
  tickersEditor_ =
      new PremiumEditor("Symbols", QStringLiteral("Comma-separated. The visual chip view below updates automatically."),
                        QString(), 108, content);
  tickersEditor_->setObjectName("watchlist_tickers_editor");
  stack->addWidget(tickersEditor_);
  draftCloud_ = new TokenCloud({}, AppPalette::ocean, {GridColumn::adaptive(84)}, content);
  draftCloud_->setObjectName("watchlist_draft_tickers");
  // An empty cloud is never shown: refreshDraftViews() reveals it once at least one ticker is
  // parsed.
  draftCloud_->hide();
  stack->addWidget(draftCloud_);

  auto *buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  auto *create =
      new PremiumButton("Create Watchlist", PremiumButtonStyle{AppPalette::accent, AppPalette::ocean}, content);
  create->setObjectName("create_watchlist");
  auto *update = new PremiumButton("Update Selected", PremiumGhostButtonStyle{}, content);
  update->setObjectName("update_watchlist");
  deleteButton_ = new PremiumButton("Delete Selected", PremiumGhostButtonStyle{}, content);
  deleteButton_->setObjectName("delete_watchlist");
  holdFromReturn(*deleteButton_);
  buttons->addWidget(create);
  buttons->addWidget(update);
  buttons->addWidget(deleteButton_);
  buttons->addStretch(1);
  stack->addLayout(buttons);
  // Under the buttons, so that its coming and going never moves them under the pointer.
  draftNote_ = makeLabel(QString(), systemFont(12, QFont::Medium), AppPalette::warning, content);
  draftNote_->setObjectName("watchlist_draft_note");
  // The note quotes list names the user typed. A QLabel left to detect the format could read a
  // name such as "<b>x</b>" as markup instead of showing it.
  draftNote_->setTextFormat(Qt::PlainText);
  draftNote_->setWordWrap(true);
  draftNote_->hide();
  stack->addWidget(draftNote_);

  // The note depends on the text as well as on the store: typing back exactly what was filled in
  // makes the drafts untouched again and clears it.
  connect(nameField_, &PremiumTextField::textChanged, this, [this] {
    refreshDraftViews();
    refreshDraftNote();
  });
  connect(tickersEditor_, &PremiumEditor::textChanged, this, [this] {
    refreshDraftViews();
    refreshDraftNote();
  });
  connect(create, &QAbstractButton::clicked, this, [this] { createFromDrafts(); });
  // The tickers are one comma-separated line: Return in either entry creates the list, as the
  // form's first button does, and Tab moves on.
  tickersEditor_->setSubmitsOnReturn(true);
  // Goes through the button's click() and not straight to createFromDrafts(), so Return and the
  // mouse take the same path and a disabled button would stop both.
  connect(tickersEditor_, &PremiumEditor::submitted, create, &QAbstractButton::click);
  submitOnReturn(*nameField_->lineEdit(), *create);
  connect(update, &QAbstractButton::clicked, this, [this] { updateFromDrafts(); });
  connect(deleteButton_, &QAbstractButton::clicked, this, [this] { deleteSelected(); });
  return glassPanel(content);
}

QWidget *WatchlistsView::buildTemplatePanel() {
  QVBoxLayout *stack = nullptr;
  QWidget *content = column(this, 14, &stack);
  stack->addWidget(new StageSectionTitle("Templates", "Curated starting points", content));
  auto *grid = new QWidget(content);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Lets the parent layout ask the grid how tall it must be at a given width. The cards wrap into
  // more rows as the panel narrows, so one fixed height would not fit them all.
  policy.setHeightForWidth(true);
  grid->setSizePolicy(policy);
  auto *layout = new ColumnGridLayout({GridColumn::adaptive(200, std::numeric_limits<qreal>::infinity(), 12)}, 12, grid);
  for (const auto &entry : kWatchlistTemplates) {
    const QString name = entry.name;
    const QString tickers = entry.tickers;
    auto *card = new WatchlistTemplateCard(name, tickers, templateTint(entry.tint), grid);
    // "AI Leaders", for instance, gives "template_ai_leaders".
    card->setObjectName(qt(templateIdentifier(entry.name)));
    // A template replaces the name and symbols the user typed.
    holdFromReturn(*card);
    // The texts are captured by value because the click comes long after the loop has ended. It
    // fills the editor only; nothing is stored until the user creates or updates.
    connect(card, &QAbstractButton::clicked, this, [this, name, tickers] { setDrafts(name, tickers); });
    layout->addWidget(card);
  }
  stack->addWidget(grid);
  return glassPanel(content);
}

// The entry widgets hold the drafts; no second copy is kept that could fall out of step with them.
QString WatchlistsView::draftName() const { return nameField_->text(); }
QString WatchlistsView::draftTickers() const { return tickersEditor_->text(); }

void WatchlistsView::setDrafts(const QString &name, const QString &tickers) {
  // A template or a fresh start: content of the user's choosing, begun on the list they see selected.
  const ResearchStore &research = coordinator_.researchStore;
  const auto current = research.currentWatchlist();
  draftOwner_ = current ? std::optional<std::string>(current->id) : std::nullopt;
  draftOwnerName_ = current ? current->name : std::string();
  draftBase_ = current;
  // Marks the drafts as edited whatever their text, so followStore() does not overwrite a template
  // that the user has just picked.
  draftsFromStore_ = false;
  updateRefused_ = false;
  // The fields above are set before the texts, because the textChanged handlers refresh the note
  // from them.
  nameField_->setText(name);
  tickersEditor_->setText(tickers);
  refreshDraftViews();
  refreshDraftNote();
}

// Records the list's id, name, full value and texts together. draftsUntouched() compares against
// the texts, followStore() and refreshDraftNote() against the full value, so all of them must
// describe the same version of the list.
void WatchlistsView::fillDraftsFrom(const std::optional<Watchlist> &list) {
  draftOwner_ = list ? std::optional<std::string>(list->id) : std::nullopt;
  draftOwnerName_ = list ? list->name : std::string();
  draftBase_ = list;
  filledName_ = list ? qt(list->name) : QString();
  filledTickers_ = list ? qt(joinedTickers(list->tickers)) : QString();
  draftsFromStore_ = true;
  updateRefused_ = false;
  // Left alone when they already read so, so the cursor stays where it is.
  if (nameField_->text() != filledName_)
    nameField_->setText(filledName_);
  if (tickersEditor_->text() != filledTickers_)
    tickersEditor_->setText(filledTickers_);
  // The two entries are filled one after the other, so a handler run by the first sees a new name
  // beside old tickers. These last calls judge the finished pair, and also cover the case where
  // neither text had to change.
  refreshDraftViews();
  refreshDraftNote();
}

bool WatchlistsView::draftsUntouched() const {
  // Compares the raw text, so "NVDA, AMD" counts as an edit of a filled "NVDA,AMD" although both
  // parse alike.
  return draftsFromStore_ && nameField_->text() == filledName_ && tickersEditor_->text() == filledTickers_;
}

// Compares meaning instead of raw text: " Tech " matches "Tech", and "nvda, amd" matches the
// stored NVDA and AMD. Order counts, so "AMD,NVDA" does not match them.
bool WatchlistsView::draftsMatch(const Watchlist &list) const {
  return trimmed(draftName().toStdString()) == list.name && parseTickers(draftTickers().toStdString()) == list.tickers;
}

// Brings the drafts into line after a store change. Edited drafts that already say what their own
// selected list holds are first adopted as filled; untouched drafts are then refilled if the list
// differs from their base; edits that still differ are kept, and only the note is refreshed.
void WatchlistsView::followStore() {
  if (!hasPopulatedDrafts_)
    return;
  const auto current = coordinator_.researchStore.currentWatchlist();
  // Edits that the store now holds (an update just stored them) are in step with it again.
  if (!draftsUntouched() && current && draftOwner_ == current->id && draftsMatch(*current)) {
    draftBase_ = current;
    draftOwnerName_ = current->name;
    // Takes the text as typed, not the joined form, so the editor is not rewritten and the cursor
    // does not move. After "nvda, amd" has been stored, that very text counts as untouched.
    filledName_ = draftName();
    filledTickers_ = draftTickers();
    draftsFromStore_ = true;
  }
  if (draftsUntouched()) {
    // With the base already equal to the current list there is nothing to refill. After the
    // adoption above this is the branch taken, and refreshing the note removes any warning left
    // from the edits.
    if (draftBase_ != current)
      fillDraftsFrom(current);
    else
      refreshDraftNote();
    return;
  }
  refreshDraftNote();
}

void WatchlistsView::refreshDraftNote() {
  const ResearchStore &research = coordinator_.researchStore;
  QString note;
  if (hasPopulatedDrafts_ && !draftsUntouched()) {
    const auto selected = research.selectedWatchlistID();
    const auto &lists = research.watchlists();
    // An end iterator can mean two things: the drafts have no owner, or their owner is gone from
    // the store. The branches below therefore test draftOwner_ before they call a list deleted.
    const auto owner = draftOwner_ ? std::ranges::find(lists, *draftOwner_, &Watchlist::id) : lists.end();
    const QString ownerName = QStringLiteral("\"") + qt(draftOwnerName_) + QStringLiteral("\"");
    // Both sides are optionals, so a new basket with nothing selected counts as equal and needs no
    // note. A mismatch is the same condition under which updateFromDrafts() refuses while a list
    // is selected.
    if (draftOwner_ != selected) {
      if (!draftOwner_)
        note = QStringLiteral("These edits are for a new basket; \"Update Selected\" will not apply them to another "
                              "list. \"Create Watchlist\" keeps them.");
      else if (owner == lists.end())
        note = QStringLiteral("These edits belong to %1, which was deleted; \"Update Selected\" will not apply them "
                              "to another list. \"Create Watchlist\" keeps them.")
                   .arg(ownerName);
      else
        note = QStringLiteral("These edits belong to %1, which is no longer selected; \"Update Selected\" will not "
                              "apply them to another list. \"Create Watchlist\" keeps them.")
                   .arg(ownerName);
      if (updateRefused_)
        note = QStringLiteral("Nothing was updated. ") + note;
    } else if (owner != lists.end() && draftBase_ && *owner != *draftBase_) {
      note = QStringLiteral("%1 changed since these edits began; \"Update Selected\" stores what is shown here.")
                 .arg(ownerName);
    }
  }
  draftNote_->setText(note);
  draftNote_->setVisible(!note.isEmpty());
}

void WatchlistsView::refreshDraftViews() {
  // One parse feeds both the metrics and the chips, so they agree: "nvda, btc-usd,NVDA" gives two
  // symbols, one of them crypto, and two chips.
  const auto parsed = parseTickers(draftTickers().toStdString());
  const auto metrics = draftMetrics(parsed);
  symbolsMetric_->setValue(QString::number(metrics.symbols));
  cryptoMetric_->setValue(QString::number(metrics.crypto));
  equityMetric_->setValue(QString::number(metrics.equity));
  draftCloud_->setItems(qtList(parsed));
  draftCloud_->setVisible(!parsed.empty());
}

void WatchlistsView::refreshFromStores() {
  const ResearchStore &research = coordinator_.researchStore;
  const auto current = research.currentWatchlist();
  countTag_->setText(QString::number(research.watchlists().size()) + " LISTS");
  basketTag_->setText(current ? qt(upperCased(current->name)) : QStringLiteral("NEW BASKET"));
  deleteButton_->setVisible(research.selectedWatchlistID().has_value());

  const DiagnosticStatus &health = coordinator_.settingsStore.healthStatus();
  const WatchlistRailState state = railState(research.watchlists().size(), health.severity);
  // railBuilt_ forces the first build, since the initial values (loading, no lists, no selection)
  // could match the store and leave the rail blank. The health status is compared only when
  // unavailable, the one state that shows its message.
  const bool unchanged = railBuilt_ && state == shownState_ && research.watchlists() == shownLists_ &&
                         research.selectedWatchlistID() == shownSelection_ &&
                         (state != WatchlistRailState::unavailable || health == shownHealth_);
  // Runs before the early return, so the drafts and their note are brought up to date even when
  // the rail needs no rebuild.
  followStore();
  if (unchanged)
    return;
  // rebuildRail() reads these copies and not the stores, so they have to be set before it is
  // called.
  shownState_ = state;
  shownLists_ = research.watchlists();
  shownSelection_ = research.selectedWatchlistID();
  shownHealth_ = health;
  rebuildRail();
}

void WatchlistsView::rebuildRail() {
  railBuilt_ = true;
  // The old content may be the sender of the click that led here: let it finish first.
  if (railContent_) {
    // Qt layouts give a hidden widget no room. Left visible, the old content would share the rail
    // with the new one until the deferred delete ran.
    railContent_->hide();
    railContent_->deleteLater();
  }
  switch (shownState_) {
  case WatchlistRailState::unavailable: {
    AppCoordinator &coordinator = coordinator_;
    railContent_ = new DegradedBanner(
        "Watchlists unavailable", qt(shownHealth_.message), DiagnosticSeverity::error, QStringLiteral("Retry"),
        [&coordinator] { coordinator.tasks().spawn(coordinator.start()); }, this);
    // The cast holds because this case has just assigned a DegradedBanner; railContent_ itself is
    // a plain QWidget pointer.
    if (PremiumButton *retry = static_cast<DegradedBanner *>(railContent_)->actionButton())
      retry->setObjectName("watchlists_retry");
    break;
  }
  case WatchlistRailState::loading: {
    QVBoxLayout *stack = nullptr;
    railContent_ = column(this, 10, &stack);
    auto *progress = new QProgressBar(railContent_);
    // A range of 0 to 0 puts the bar in Qt's busy mode, as there is no known amount of work to
    // measure.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(120);
    progress->setStyleSheet(QString("QProgressBar::chunk { background: %1; }").arg(AppPalette::ocean.name()));
    stack->addStretch(1);
    stack->addWidget(progress, 0, Qt::AlignHCenter);
    QLabel *text =
        makeLabel("Loading watchlists\u2026", systemFont(13, QFont::Normal), AppPalette::mutedText, railContent_);
    stack->addWidget(text, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    break;
  }
  case WatchlistRailState::empty:
    railContent_ = new EmptyStateView(
        "list.bullet.rectangle", "No Watchlists Yet",
        "Create your first basket of tickers using the form on the right.", QStringLiteral("empty-watchlists"),
        QStringLiteral("Start in Editor"), [this] { startInEditor(); }, this);
    if (PremiumButton *start = static_cast<EmptyStateView *>(railContent_)->actionButton())
      start->setObjectName("watchlists_start_in_editor");
    break;
  case WatchlistRailState::list: {
    QVBoxLayout *stack = nullptr;
    QWidget *rows = column(this, 12, &stack);
    for (const auto &list : shownLists_) {
      auto *row = new WatchlistRow(list, shownSelection_ == list.id, rows);
      // The lambda keeps its own copy of the list, because shownLists_ is replaced on a later
      // refresh, possibly one set off by this very selection. The drafts are filled from that copy
      // at once, and a click on a row replaces edited drafts too.
      connect(row, &QAbstractButton::clicked, this, [this, list] {
        coordinator_.tasks().spawn(selectWatchlist(coordinator_, list.id));
        fillDraftsFrom(list);
      });
      stack->addWidget(row);
    }
    stack->addStretch(1);
    railContent_ = quietScrollArea(rows, this);
    break;
  }
  }
  // Keeps a name the content already has, and gives the general one otherwise.
  railContent_->setObjectName(railContent_->objectName().isEmpty() ? QStringLiteral("watchlists_rail_content")
                                                                   : railContent_->objectName());
  railBody_->addWidget(railContent_, 1);
}

void WatchlistsView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  placeUndoToast();
  // Show events come again each time the screen is reopened. Only the first fills the drafts, so
  // what was typed survives leaving and returning.
  if (hasPopulatedDrafts_)
    return;
  hasPopulatedDrafts_ = true;
  fillDraftsFrom(coordinator_.researchStore.currentWatchlist());
}

void WatchlistsView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  placeUndoToast();
}

void WatchlistsView::placeUndoToast() {
  // At most 460 wide, with 24 free on each side in a narrow view: a view 1000 wide gives 460 at x
  // = 270, one 400 wide gives 352 at x = 24. Below 48 the width stays at 0 instead of going
  // negative.
  const int width = std::min(460, std::max(0, this->width() - 48));
  const int height = undoToast_->sizeHint().height();
  undoToast_->setGeometry((this->width() - width) / 2, this->height() - 20 - height, width, height);
  undoToast_->raise();
}

void WatchlistsView::createFromDrafts() {
  // The texts are read and parsed at the click, so typing while the task runs does not change what
  // is created.
  coordinator_.tasks().spawn(createThenShow(coordinator_, QPointer<WatchlistsView>(this), draftName().toStdString(),
                                            parseTickers(draftTickers().toStdString())));
}

Async<void> WatchlistsView::createThenShow(AppCoordinator &coordinator, QPointer<WatchlistsView> view,
                                           std::string name, std::vector<std::string> tickers) {
  // The growth of the list count is the sign of success: from 3 to 4 the new list is shown, while
  // 3 and still 3 means it was refused.
  const std::size_t before = coordinator.researchStore.watchlists().size();
  co_await createWatchlist(coordinator, std::move(name), std::move(tickers));
  // The new list is the selected one, and the editor shows the selected list as stored; a refusal
  // leaves the drafts to be corrected.
  if (!view || coordinator.researchStore.watchlists().size() <= before)
    co_return;
  view->fillDraftsFrom(coordinator.researchStore.currentWatchlist());
}

void WatchlistsView::updateFromDrafts() {
  const auto current = coordinator_.researchStore.currentWatchlist();
  // Edits begun on another list (or on a new basket) are never written into the selected one.
  if (hasPopulatedDrafts_ && !draftsUntouched() && current && draftOwner_ != current->id) {
    // A refusal changes nothing in the store, so no signal would refresh the note; it is done
    // here. The flag adds "Nothing was updated." and lasts until the drafts are filled or set
    // again.
    updateRefused_ = true;
    refreshDraftNote();
    return;
  }
  // The list as the app last knew it: one changed elsewhere since is not written over.
  coordinator_.tasks().spawn(updateCurrentWatchlist(coordinator_, draftName().toStdString(),
                                                    parseTickers(draftTickers().toStdString()), current));
}

void WatchlistsView::deleteSelected() {
  const ResearchStore &research = coordinator_.researchStore;
  const std::string id = research.selectedWatchlistID().value_or(std::string());
  // The name is taken now for the toast, which goes on showing it whatever is selected afterwards.
  const auto current = research.currentWatchlist();
  scheduleDelete(id, current ? current->name : std::string("Watchlist"));
}

void WatchlistsView::startInEditor() {
  setDrafts("My Watchlist", QString());
  coordinator_.showToast("Add tickers in the editor, then create the watchlist.", ToastType::info);
}

// Say A is waiting and B is asked for two seconds later: A is deleted at once, its timer is
// cancelled, and B gets a full window of its own. Asking for A again skips the immediate delete
// and only restarts the timer. A deletion already under way is not cancelled.
void WatchlistsView::scheduleDelete(std::string id, std::string name) {
  // A list still inside its window was asked for too: delete it now instead of dropping the request.
  if (pendingDelete_ && !deletionUnderWay_ && pendingDelete_->id != id)
    coordinator_.tasks().spawn(deleteWatchlist(coordinator_, pendingDelete_->id));
  if (!deletionUnderWay_)
    deletionTask_.cancel();
  deletionUnderWay_ = false;
  // The new number disowns earlier tasks. An older deletion that finishes later finds a different
  // generation and leaves the new toast and flags alone.
  const std::uint64_t generation = ++deletionGeneration_;
  // Copies the id, which is moved into the task just below; the order of the two statements
  // matters.
  setPendingDelete(PendingDelete{id, name});
  deletionTask_ = coordinator_.tasks().spawn(
      deleteAfterWindow(coordinator_, QPointer<WatchlistsView>(this), generation, std::move(id)));
}

void WatchlistsView::undoDelete() {
  // Once the coordinator is deleting, the delete completes; only the toast goes.
  if (!deletionUnderWay_)
    deletionTask_.cancel();
  deletionTask_ = TaskHandle();
  deletionUnderWay_ = false;
  // A deletion that was already under way still runs to its end, but no longer matches the
  // generation and so cannot touch a window opened after this undo.
  ++deletionGeneration_;
  setPendingDelete(std::nullopt);
}

Async<void> WatchlistsView::deleteAfterWindow(AppCoordinator &coordinator, QPointer<WatchlistsView> view,
                                              std::uint64_t generation, std::string id) {
  co_await coordinator.tasks().sleep(kWatchlistUndoWindow);
  // Undo and a restarted window both work by cancelling this task, so this check after the sleep
  // is what keeps them from reaching the delete.
  if (coordinator.tasks().isCancelled())
    co_return;
  if (view && view->deletionGeneration_ == generation)
    view->deletionUnderWay_ = true;
  // Leaving the screen during the window still deletes the list: the task belongs to the coordinator.
  co_await deleteWatchlist(coordinator, id);
  // Everything may have changed during the wait: the view closed, Undo pressed or another window
  // opened. The flag and the toast are cleared only if they still belong to this deletion.
  if (!view || view->deletionGeneration_ != generation)
    co_return;
  view->deletionUnderWay_ = false;
  view->setPendingDelete(std::nullopt);
}

// Pending state and toast change together here, so the toast is up exactly while a deletion is
// pending.
void WatchlistsView::setPendingDelete(std::optional<PendingDelete> pending) {
  pendingDelete_ = std::move(pending);
  if (!pendingDelete_) {
    undoToast_->hide();
    return;
  }
  undoToast_->setListName(qt(pendingDelete_->name));
  // Placed after the name is set, since the toast's size hint, from which its height is taken, can
  // depend on its text.
  placeUndoToast();
  undoToast_->show();
  undoToast_->raise();
}

} // namespace lv
