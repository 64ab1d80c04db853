// The home page: hero with the ticker search and live figures, promise cards, journeys, module guide.
#include "app/shell/HomeView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorAlerts.hpp"
#include "app/core/AppCoordinatorChart.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/DisclaimerStrip.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/StatusRail.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/shell/HomeCards.hpp"
#include "app/shell/ShellValues.hpp"
#include "core/foundation/StartupTrace.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace lv {

namespace {

// Builds the home page once, as a scrolling column of sections, and from then on only updates the
// few values that change. Store changes arrive through the coordinator's changed signal and
// refresh the status rail and the label of the portfolio button. Clicks go the other way: they set
// the coordinator's selected sidebar item, and the ticker field and the first journey also start a
// chart load. The sections must be built before the first refresh, which writes to widgets they
// create.
QString homeText(const std::string &text) { return QString::fromStdString(text); }
QString homeText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr int kGuideScrollMs = 350;

struct Promise {
  const char *title;
  const char *symbol;
  const char *text;
  std::vector<SidebarItem> items;
};

const std::vector<Promise> &promises() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<Promise> all = {
      {"See", "eye", "Charts with studies and levels, normalized comparisons, watchlists, macro series and alerts.",
       {SidebarItem::charts, SidebarItem::watchlists, SidebarItem::macro}},
      {"Understand", "doc.text.magnifyingglass",
       "Research briefs built from observed data and SEC filings, with sources and stated limits.",
       {SidebarItem::dashboard, SidebarItem::financials}},
      {"Decide & document", "checklist",
       "A virtual portfolio, a research journal and alerts that record what you decided and why.",
       {SidebarItem::portfolio, SidebarItem::runs, SidebarItem::alerts}},
  };
  return all;
}

QVBoxLayout *stackIn(QWidget *holder, int spacing) {
  auto *stack = new QVBoxLayout(holder);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  return stack;
}

} // namespace

// The coordinator is held by reference and must outlive the page. The order of the build calls is
// the order of the sections from top to bottom.
HomeView::HomeView(AppCoordinator &coordinator, QWidget *parent) : QWidget(parent), coordinator_(coordinator) {
  setObjectName("home_view");
  content_ = new QWidget;
  content_->setObjectName("home_content");
  auto *stack = new QVBoxLayout(content_);
  stack->setContentsMargins(24, 24, 24, 24);
  stack->setSpacing(24);
  stack->addWidget(buildHero());
  stack->addWidget(buildPromises());
  stack->addWidget(buildJourneys());
  stack->addWidget(buildGuide());
  stack->addWidget(new DisclaimerStrip(content_));
  stack->addStretch(1);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("home_scroll");
  // The scroll area takes ownership of the content, which was made without a parent.
  scroll_->setWidget(content_);
  // The content follows the viewport's width, so texts wrap and the journeys change columns
  // instead of running out sideways, where no scroll bar would show them.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Hiding the bar leaves its range and value working, so the page still scrolls by wheel and
  // scrollToGuide can drive it.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
  auto *frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->addWidget(scroll_);

  connect(&coordinator_, &ObservableStore::changed, this, &HomeView::refreshValues);
  // The signal only reports later changes; this call fills the rail, which starts empty, with the
  // current figures.
  refreshValues();
  // The filter serves the start-up trace alone, so it is installed only when a trace was asked
  // for.
  if (startupTraceRequested())
    content_->installEventFilter(this);
}

// Besides building the hero, this sets the members that other methods rely on: the ticker entry,
// the open button and the error label for openTicker, and the rail for refreshValues.
QWidget *HomeView::buildHero() {
  auto *content = new QWidget(content_);
  QVBoxLayout *stack = stackIn(content, 16);
  stack->addWidget(makeLabel("Lumbrevault", systemFont(34, QFont::DemiBold), AppPalette::ice, content));
  QLabel *pitch = makeLabel(QString::fromUtf8("A desktop workstation to follow markets, analyze instruments, build a "
                                              "documented paper portfolio, research a thesis and see its risks \u2014 "
                                              "without connecting to a broker or placing real orders."),
                            systemFont(14, QFont::Normal), AppPalette::mutedText, content);
  pitch->setWordWrap(true);
  pitch->setMaximumWidth(720);
  stack->addWidget(pitch);

  auto *actions = new QHBoxLayout;
  actions->setSpacing(12);
  auto *field = new TickerSearchField(content);
  tickerField_ = field->lineEdit();
  actions->addWidget(field);
  openChart_ = new PremiumButton("Open chart", PremiumButtonStyle{AppPalette::accent, AppPalette::ocean}, content);
  openChart_->setObjectName("home_open_chart");
  // Matches the empty entry: textChanged has not fired yet, so the handler below cannot have set
  // this state.
  openChart_->setEnabled(false);
  actions->addWidget(openChart_);
  actions->addStretch(1);
  auto *whatCanIDo = new PremiumButton("What can I do here?", PremiumGhostButtonStyle{}, content);
  whatCanIDo->setSymbol("questionmark.circle");
  whatCanIDo->setObjectName("home_what_can_i_do");
  actions->addWidget(whatCanIDo);
  stack->addLayout(actions);

  tickerError_ = makeLabel(homeText(kInvalidTickerMessage), systemFont(12, QFont::Normal), AppPalette::danger, content);
  tickerError_->setObjectName("home_ticker_error");
  tickerError_->setWordWrap(true);
  // The message is fixed, so the label is made once and just shown or hidden.
  tickerError_->hide();
  stack->addWidget(tickerError_);

  rail_ = new StatusRail({}, content);
  rail_->setObjectName("home_status_rail");
  stack->addWidget(rail_);

  // The button is enabled for invalid text too, so that pressing it can show the error rather than
  // leave the user with a dead button. Every edit hides the error, since it was about the earlier
  // text.
  connect(tickerField_, &QLineEdit::textChanged, this, [this](const QString &text) {
    openChart_->setEnabled(readChartTickerQuery(text.toStdString()).kind != ChartTickerQuery::Kind::empty);
    tickerError_->hide();
  });
  // Return works even while the button is disabled, so openTicker has to deal with an empty entry
  // itself.
  connect(tickerField_, &QLineEdit::returnPressed, this, &HomeView::openTicker);
  connect(openChart_, &QAbstractButton::clicked, this, &HomeView::openTicker);
  connect(whatCanIDo, &QAbstractButton::clicked, this, &HomeView::scrollToGuide);

  SurfacePanel *hero = heroSurface(content, QStringLiteral("hero-portfolio"));
  hero->setObjectName("home_hero");
  return hero;
}

QWidget *HomeView::buildPromises() {
  auto *row = new QWidget(content_);
  auto *cards = new QHBoxLayout(row);
  cards->setContentsMargins(0, 0, 0, 0);
  cards->setSpacing(16);
  for (const Promise &promise : promises()) {
    auto *card = new PromiseCard(promise.title, promise.symbol, promise.text, promise.items,
                                 [this](SidebarItem item) { select(item); }, row);
    SurfacePanel *panel = dataPanel(card);
    panel->setParent(row);
    // Equal stretch factors share the width between the panels, and the top alignment lets a
    // shorter panel keep its own height.
    cards->addWidget(panel, 1, Qt::AlignTop);
  }
  return row;
}

// Three of the journeys only select a module; the first also loads a chart for AAPL.
QWidget *HomeView::buildJourneys() {
  auto *section = new QWidget(content_);
  QVBoxLayout *stack = stackIn(section, 12);
  stack->addWidget(new StageSectionTitle("Start here", "Four short journeys", section));
  journeys_ = new AdaptiveGrid(kJourneyMinimumWidth, kJourneySpacing, section);
  journeys_->setObjectName("home_journeys");
  struct Journey {
    const char *step;
    const char *detail;
    const char *action;
    const char *identifier;
    std::function<void()> perform;
  };
  const Journey journeys[] = {
      {"Analyze a ticker",
       "Search \u2192 chart \u2192 add a study \u2192 compare with SPY in % scale \u2192 save the layout.",
       "Analyze AAPL", "journey_analyze", [this] { openChartFor("AAPL"); }},
      {"Create a portfolio",
       "Name and starting capital \u2192 record holdings or import a CSV \u2192 see allocation and concentration.",
       "Create portfolio", "journey_portfolio", [this] { select(SidebarItem::portfolio); }},
      {"Run a research brief",
       "Pick a watchlist \u2192 run the brief \u2192 review each observation and its evidence \u2192 it is kept in "
       "the journal.",
       "Start a brief", "journey_research", [this] { select(SidebarItem::dashboard); }},
      {"Create an alert",
       "Instrument \u2192 price, RSI or volume condition \u2192 desktop notification \u2192 trigger history.",
       "Create an alert", "journey_alert", [this] { select(SidebarItem::alerts); }},
  };
  for (const Journey &journey : journeys) {
    // Each card gets its own copy of the action, as the table is gone when this method returns.
    // The card starts without a parent and ends up under the grid with its panel.
    auto *card = new JourneyCard(QString::fromUtf8(journey.step), QString::fromUtf8(journey.detail),
                                 QString::fromUtf8(journey.action), QString::fromUtf8(journey.identifier),
                                 journey.perform);
    // This button is remembered because refreshValues changes its text with the state of the
    // portfolio. The identifier here must stay the same as in the table, or the label would keep
    // its first wording.
    if (QLatin1String(journey.identifier) == QLatin1String("journey_portfolio"))
      portfolioJourney_ = card->button();
    journeys_->addCell(dataPanel(card));
  }
  stack->addWidget(journeys_);
  return section;
}

QWidget *HomeView::buildGuide() {
  auto *content = new QWidget(content_);
  QVBoxLayout *stack = stackIn(content, 12);
  stack->addWidget(new StageSectionTitle("What can I do here?", "Every module, in one line", content));
  // The guide entry is dereferenced without a check, so every item listed by homeGuideItems must
  // have one.
  for (const SidebarItem item : homeGuideItems())
    stack->addWidget(new GuideRow(item, *guide(item), [this, item] { select(item); }, content));
  SurfacePanel *panel = dataPanel(content);
  panel->setParent(content_);
  panel->setObjectName("home_guide");
  // Kept as the target of scrollToGuide.
  guide_ = panel;
  return panel;
}

// Works out all the texts anew on each change of the coordinator, then touches a widget only where
// its text differs, so a change that does not concern this page causes no relayout or repaint.
void HomeView::refreshValues() {
  const ResearchStore &research = coordinator_.researchStore;
  const QString equity = homeText(portfolioEquityLabel(coordinator_.portfolioStore.portfolio()));
  const QString alerts = QString::number(activeAlertCount(research.priceAlerts()));
  const QString watchlist = homeText(watchlistRailValue(research.currentWatchlist()));
  const QString briefs = QString::number(research.runs().size());
  if (portfolioJourney_) {
    const QString action = homeText(portfolioJourneyAction(coordinator_.portfolioStore.portfolio()));
    if (portfolioJourney_->text() != action)
      portfolioJourney_->setText(action);
  }
  const auto &shown = rail_->items();
  // Only values are compared, since the labels and colours never change. The positions must match
  // the order in setItems below: equity, alerts, watchlist, briefs. The size test comes first
  // because the rail is empty on the first call, and indexing it then would be out of range.
  if (shown.size() == 4 && shown[0].value == equity && shown[1].value == alerts && shown[2].value == watchlist &&
      shown[3].value == briefs)
    return;
  rail_->setItems({
      {"Paper equity", equity, AppPalette::ice},
      {"Active alerts", alerts, AppPalette::ember},
      {"Watchlist", watchlist, AppPalette::ocean},
      {"Briefs", briefs, AppPalette::success},
  });
}

// A spontaneous show comes from the window system, as when a minimised window is restored. Only a
// show made by the application, such as coming back to this page from another module, refreshes
// the alerts.
void HomeView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!event->spontaneous())
    refreshAlertsUnlessUnderWay(coordinator_);
}

bool HomeView::eventFilter(QObject *watched, QEvent *event) {
  if (watched == content_ && event->type() == QEvent::Paint) {
    traceStartupPhase("home content painted");
    // One paint is enough for the trace; removing the filter spares later events the detour. The
    // event itself is not consumed, so the content still paints.
    content_->removeEventFilter(this);
  }
  return QWidget::eventFilter(watched, event);
}

// Only sets the shared selection; changing the visible screen is left to whoever follows it.
void HomeView::select(SidebarItem item) { coordinator_.selectedSidebar.set(item); }

// Shared by the Return key and the button. The entry is read again here, so the result does not
// depend on the button's state: empty text does nothing, invalid text shows the error, and valid
// text opens the chart for the ticker as the query returned it, not as typed.
void HomeView::openTicker() {
  const ChartTickerQuery query = readChartTickerQuery(tickerField_->text().toStdString());
  switch (query.kind) {
  case ChartTickerQuery::Kind::empty:
    return;
  case ChartTickerQuery::Kind::invalid:
    tickerError_->show();
    return;
  case ChartTickerQuery::Kind::valid:
    tickerError_->hide();
    openChartFor(query.ticker);
    return;
  }
}

void HomeView::openChartFor(const std::string &ticker) {
  // The load belongs to the coordinator's tasks and not to this page, so leaving the page does not
  // end it.
  coordinator_.tasks().spawn(openChartTicker(coordinator_, ticker));
  // The chart screen comes up at once and fills in when the load completes. This page is replaced
  // by it, so nothing of the page is touched after this point.
  select(SidebarItem::charts);
}

void HomeView::scrollToGuide() {
  QScrollBar *bar = scroll_->verticalScrollBar();
  // A position within the content is also the bar's value that brings it to the top of the
  // viewport. The clamp covers a guide too near the end: at 1400 with a maximum of 1100 the target
  // is 1100, and the guide shows lower down.
  const int target = std::clamp(guide_->mapTo(content_, QPoint(0, 0)).y(), bar->minimum(), bar->maximum());
  // A second click during the scroll would otherwise leave two animations setting the bar in turn.
  if (scrolling_)
    scrolling_->stop();
  if (reduceMotion()) {
    bar->setValue(target);
    return;
  }
  auto *animation = new QVariantAnimation(this);
  // Starts from where the bar is now, so a scroll that was just stopped continues without a jump.
  animation->setStartValue(bar->value());
  animation->setEndValue(target);
  animation->setDuration(kGuideScrollMs);
  animation->setEasingCurve(easeOutCurve());
  // The bar is the connection's context, so no value is written to it once it has been destroyed.
  connect(animation, &QVariantAnimation::valueChanged, bar, [bar](const QVariant &value) { bar->setValue(value.toInt()); });
  scrolling_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace lv
