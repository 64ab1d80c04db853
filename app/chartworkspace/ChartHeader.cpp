// The Charts screen's hero bar and watchlist strip.
#include "app/chartworkspace/ChartHeader.hpp"

#include "app/chartworkspace/ChartMenuField.hpp"
#include "app/chartworkspace/ChartViewValues.hpp"
#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorChart.hpp"
#include "app/core/ChartStore.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/FocusRing.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumField.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/SlidingTabBar.hpp"
#include "core/charts/ChartPresentation.hpp"
#include "core/charts/ChartRenderer.hpp"
#include "core/foundation/EnumText.hpp"
#include "core/foundation/Fmt.hpp"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <string_view>
#include <utility>

namespace lv {

namespace {

// Builds the pickers that decide what the chart shows, and the row of quote tiles that open a
// ticker. A choice travels one way: the handler writes the chart store or spawns a coordinator
// task, and the widgets take their look back from the store in refresh(). The hero bar makes no
// connection to the store, so its owner has to call refresh() after a change; the strip listens to
// the store itself, one event loop turn later. Refreshing must not be mistaken for a user's
// choice, which is why the pickers are changed only where they differ from the store.
QString heroText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QStringList heroTexts(const std::vector<std::string> &texts) {
  QStringList list;
  for (const std::string &text : texts)
    list.push_back(heroText(text));
  return list;
}

// These strings are both the menu's labels and the values written to the store, so rewording one
// changes the interval that is stored. The list is built on the first call and shared afterwards.
const QStringList &chartIntervals() {
  static const QStringList intervals{QStringLiteral("5m"), QStringLiteral("1h"), QStringLiteral("1d"),
                                     QStringLiteral("1wk")};
  return intervals;
}

// Starts from the label's own palette and replaces only the text role, so the other colours stay
// as they were.
void setLabelColor(QLabel *label, const QColor &color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

} // namespace

// The interval is taken by value because the coroutine can outlive the caller's string; the
// coordinator is only referenced and must outlive the task. The order counts: replay ends and the
// interval is stored before the refresh, which is given no interval of its own.
Async<void> selectChartInterval(AppCoordinator &coordinator, std::string interval) {
  ChartStore &chart = coordinator.chartStore;
  chart.returnReplayToLive();
  chart.selectedChartInterval.set(std::move(interval));
  co_await refreshChartData(coordinator, ChartRefreshReason::intervalChanged);
}

ChartHeroBar::ChartHeroBar(AppCoordinator &coordinator, QWidget *parent) : QWidget(parent), coordinator_(coordinator) {
  setObjectName(QStringLiteral("chart_hero"));
  ChartStore &chart = coordinator_.chartStore;
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(4, 0, 4, 0);
  row->setSpacing(12);

  auto *titles = new QVBoxLayout();
  titles->setSpacing(2);
  title_ = makeLabel(heroText(chart.selectedChartTicker()), systemFont(22, QFont::DemiBold), AppPalette::ice, this);
  title_->setObjectName(QStringLiteral("chart_hero_ticker"));
  titles->addWidget(title_);
  titles->addWidget(makeLabel(QStringLiteral("Market workspace"), systemFont(12, QFont::Normal), AppPalette::mutedText, this));
  row->addLayout(titles);

  auto *divider = new QFrame(this);
  divider->setFrameShape(QFrame::VLine);
  divider->setFixedHeight(32);
  row->addWidget(divider);

  auto *controls = new QHBoxLayout();
  controls->setSpacing(10);
  tickerMenu_ = new ChartMenuField(QStringLiteral("Ticker"), heroText(chart.selectedChartTicker()),
                                   heroTexts(chart.chartTickerOptions()),
                                   [this](const QString &ticker) {
                                     coordinator_.tasks().spawn(openChartTicker(coordinator_, ticker.toStdString()));
                                   },
                                   this);
  tickerMenu_->setObjectName(QStringLiteral("chart_ticker_menu"));
  controls->addWidget(tickerMenu_, 0, Qt::AlignVCenter);
  intervalMenu_ = new ChartMenuField(QStringLiteral("Interval"), heroText(chart.selectedChartInterval()), chartIntervals(),
                                     [this](const QString &interval) {
                                       coordinator_.tasks().spawn(selectChartInterval(coordinator_, interval.toStdString()));
                                     },
                                     this);
  intervalMenu_->setObjectName(QStringLiteral("chart_interval_menu"));
  controls->addWidget(intervalMenu_, 0, Qt::AlignVCenter);

  presentation_ = new QComboBox();
  presentation_->setObjectName(QStringLiteral("chart_presentation"));
  presentation_->setAccessibleName(QStringLiteral("Chart type"));
  presentation_->setFixedWidth(112);
  // Captioned and as tall as the two menus beside it, so the three read as one row of pickers.
  presentation_->setFont(systemFont(13, QFont::DemiBold));
  presentation_->setFixedHeight(tickerMenu_->face()->minimumHeight());
  // An item's index stands for the presentation in both directions: the handler below looks it up
  // in this list, and refresh() casts the enum value to an index. The enum values must therefore
  // run from 0 in the order of the list.
  for (ChartPresentation option : allChartPresentations())
    presentation_->addItem(heroText(title(option)), heroText(toRaw(option)));
  // Connected only after the items are in. The first item added moves the current index from -1 to
  // 0, which would otherwise overwrite the stored choice.
  connect(presentation_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // A combo box reports -1 when it has no current item; cast to an unsigned index, that would
    // point far outside the list.
    if (index < 0)
      return;
    coordinator_.chartStore.selectedChartPresentation.set(allChartPresentations()[static_cast<std::size_t>(index)]);
  });
  auto *presentationField = new PremiumField(QStringLiteral("Chart type"), std::nullopt, presentation_, this);
  presentationField->setObjectName(QStringLiteral("chart_presentation_field"));
  controls->addWidget(presentationField, 0, Qt::AlignVCenter);

  QStringList renderers;
  for (ChartRenderer option : allChartRenderers())
    renderers.push_back(heroText(title(option)));
  renderer_ = new SlidingTabBar(renderers, heroText(title(chart.chartRenderer())), AppPalette::ocean, this);
  renderer_->setObjectName(QStringLiteral("chart_renderer"));
  renderer_->setAccessibleName(QStringLiteral("Renderer"));
  renderer_->setFixedWidth(210);
  // The tab bar reports only the title, so the renderer is found by comparing titles. Two
  // renderers must not share a title, and a text that matches none leaves the store unchanged.
  connect(renderer_, &SlidingTabBar::selectionChanged, this, [this](const QString &selection) {
    for (ChartRenderer option : allChartRenderers())
      if (heroText(title(option)) == selection)
        coordinator_.chartStore.chartRenderer.set(option);
  });
  controls->addWidget(renderer_, 0, Qt::AlignVCenter);
  row->addLayout(controls);

  // The status takes the room the choices leave and wraps there, so a long provider line never
  // widens the screen.
  status_ = makeLabel(QString(), systemFont(11, QFont::Normal), AppPalette::ocean, this);
  status_->setObjectName(QStringLiteral("chart_data_status"));
  status_->setWordWrap(true);
  status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(status_, 1);

  refresh_ = new PremiumButton(QString(), PremiumGhostButtonStyle{}, this);
  refresh_->setSymbol(QStringLiteral("arrow.clockwise"));
  refresh_->setObjectName(QStringLiteral("refresh_chart"));
  refresh_->setAccessibleName(QStringLiteral("Refresh chart"));
  refresh_->setToolTip(QStringLiteral("Refresh market data"));
  connect(refresh_, &QAbstractButton::clicked, this, [this] {
    coordinator_.tasks().spawn(refreshChartData(coordinator_, ChartRefreshReason::userRequested));
  });
  row->addWidget(refresh_);
  // Fills in what the constructor left open: the status text and its colour, the stored chart
  // type, and whether that picker is enabled.
  refresh();
}

void ChartHeroBar::refresh() {
  const ChartStore &chart = coordinator_.chartStore;
  const QString ticker = heroText(chart.selectedChartTicker());
  if (title_->text() != ticker)
    title_->setText(ticker);
  // Options go in before the value, so a ticker that has just joined the list is already there
  // when it becomes the current one.
  tickerMenu_->setOptions(heroTexts(chart.chartTickerOptions()));
  tickerMenu_->setValue(ticker);
  intervalMenu_->setValue(heroText(chart.selectedChartInterval()));

  const int presentation = static_cast<int>(chart.selectedChartPresentation());
  if (presentation_->currentIndex() != presentation) {
    // Setting the index emits currentIndexChanged, and the handler would write the value just read
    // from the store back into it. The blocker mutes the combo box until the end of this block.
    const QSignalBlocker quiet(presentation_);
    presentation_->setCurrentIndex(presentation);
  }
  const bool native = chart.chartRenderer() == ChartRenderer::native;
  // Only the picker is disabled; the stored presentation is not touched, so the earlier choice
  // applies again once the web renderer is back.
  presentation_->setEnabled(!native);
  presentation_->setToolTip(native ? QStringLiteral("Native renderer uses candlesticks")
                                   : QStringLiteral("Choose the primary price representation"));
  const QString renderer = heroText(title(chart.chartRenderer()));
  // No blocker is needed: the selection is set only when it differs, and a signal from it would
  // lead the handler to the renderer the store already holds.
  if (renderer_->selection() != renderer)
    renderer_->setSelection(renderer);

  const DiagnosticStatus dataStatus = chart.displayedChartDataStatus();
  const QString message = heroText(dataStatus.message);
  if (status_->text() != message)
    status_->setText(message);
  // Set on every pass, outside the text check, because the severity can change while the message
  // stays the same.
  setLabelColor(status_, bannerTint(dataStatus.severity));
}

// A tile copies its quote and never updates it; the strip replaces its tiles when the tape
// changes.
ChartWatchlistTile::ChartWatchlistTile(const StreamQuote &quote, bool highlighted, QWidget *parent)
    : QAbstractButton(parent), quote_(quote), highlighted_(highlighted) {
  pressOnReturn(*this);
  const QString ticker = heroText(quote.ticker);
  const QString price = heroText(Fmt::currency(quote.price, 2));
  setToolTip(QStringLiteral("Open %1 chart").arg(ticker));
  setAccessibleName(QStringLiteral("Open %1, %2").arg(ticker, price));
  setCursor(Qt::PointingHandCursor);
  // 88 for the content plus a margin of 9 on each side, 106 in all. The side margins below and the
  // minimum in sizeHint() repeat these numbers and have to change with them.
  setFixedWidth(88 + 2 * 9);
  // Two lines, the ticker with its change over the price, so the strip leaves the height to the chart.
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(9, 6, 9, 6);
  stack->setSpacing(1);
  auto *head = new QHBoxLayout;
  head->setSpacing(6);
  const QColor text = palette().color(QPalette::WindowText);
  QLabel *tickerLine = makeLabel(ticker, monospacedFont(11, QFont::Medium), text, this);
  // An unchanged price, 0 percent, takes the success colour together with the gains.
  change_ = makeLabel(heroText(Fmt::signedPercent(quote.change24h, 2)), monospacedFont(10, QFont::Medium),
                      quote.change24h >= 0 ? AppPalette::success : AppPalette::danger, this);
  change_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  head->addWidget(tickerLine, 0, Qt::AlignVCenter);
  head->addStretch(1);
  head->addWidget(change_, 0, Qt::AlignVCenter);
  stack->addLayout(head);
  QLabel *priceLine = makeLabel(price, monospacedFont(12, QFont::Medium), text, this);
  stack->addWidget(priceLine);
  // The labels cover most of the tile; letting the mouse through makes the button itself receive
  // hover and press wherever the pointer is.
  for (QLabel *line : {tickerLine, change_, priceLine})
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The strip reads this height before a tile has been laid out, so it comes from the layout's needs
// and not from the current size.
QSize ChartWatchlistTile::sizeHint() const { return layout()->sizeHint().expandedTo(QSize(88 + 18, 0)); }

// QAbstractButton draws nothing of its own, so the background is painted here and the child labels
// appear over it. The focus ring comes last, with the same corner radius of 8, so the fill does
// not cover it.
void ChartWatchlistTile::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(shape, highlighted_ ? withOpacity(AppPalette::ocean, 0.18) : withOpacity(AppPalette::steel, 0.13));
  paintFocusRing(painter, *this, 8);
}

ChartWatchlistStrip::ChartWatchlistStrip(AppCoordinator &coordinator, QWidget *parent)
    : QWidget(parent), coordinator_(coordinator) {
  setObjectName(QStringLiteral("chart_watchlist_strip"));
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("chart_watchlist_scroll"));
  scroll_->setAccessibleName(QStringLiteral("Watchlist quotes"));
  scroll_->setFrameShape(QFrame::NoFrame);
  // Without a bar a mouse could not reach the cards past the edge; it shows only when they overflow.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lets the row grow to the width of the viewport, while its minimum width still makes it
  // overflow and scroll when there are many tiles.
  scroll_->setWidgetResizable(true);
  // As tall as the tiles, and the bar when it shows, so the bar never covers them.
  scroll_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  scroll_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  scroll_->viewport()->setAutoFillBackground(false);
  row_ = new QWidget(scroll_);
  row_->setAutoFillBackground(false);
  rowLayout_ = new QHBoxLayout(row_);
  rowLayout_->setContentsMargins(0, 0, 0, 0);
  rowLayout_->setSpacing(6);
  // This stretch stays the last item of the row: it takes up the spare width, so a few tiles sit
  // together at the left.
  rowLayout_->addStretch(1);
  scroll_->setWidget(row_);
  stack->addWidget(scroll_);
  // The store rebuilds the tape after it announces a new ticker or quote, so the tiles look again
  // on the next turn; an unchanged tape rebuilds nothing.
  connect(&coordinator_.chartStore, &ObservableStore::changed, this, [this] { refresh(); }, Qt::QueuedConnection);
  refresh();
}

void ChartWatchlistStrip::refresh() {
  const ChartStore &chart = coordinator_.chartStore;
  std::vector<StreamQuote> tape = shownTickerTape(chart);
  // built_ forces the first pass. Without it, an empty tape with no ticker and streaming off would
  // equal the initial members, and the strip's height would never be set.
  if (built_ && tape == shownTape_ && chart.selectedChartTicker() == shownTicker_ &&
      chart.realtimeStreamingEnabled() == shownStreaming_)
    return;
  built_ = true;
  shownStreaming_ = chart.realtimeStreamingEnabled();
  shownTape_ = std::move(tape);
  shownTicker_ = chart.selectedChartTicker();
  // Deleting a tile also removes it from the row layout, leaving the stretch alone. A click may
  // lead to a store change, but the queued connection puts off the resulting refresh until the
  // tile's click handler has returned.
  for (ChartWatchlistTile *tile : tiles_)
    delete tile;
  tiles_.clear();
  int index = 0;
  for (const StreamQuote &quote : shownTape_) {
    auto *tile = new ChartWatchlistTile(quote, quote.ticker == shownTicker_, row_);
    // The ticker is captured by value, since the quote in shownTape_ is replaced at the next
    // rebuild.
    connect(tile, &QAbstractButton::clicked, this, [this, ticker = quote.ticker] {
      coordinator_.tasks().spawn(openChartTicker(coordinator_, ticker));
    });
    // Counting from 0 puts the tiles in tape order ahead of the stretch: three tiles take places
    // 0, 1 and 2, and the stretch moves to 3.
    rowLayout_->insertWidget(index++, tile);
    tiles_.push_back(tile);
  }
  // While quotes are polled the tiles' height is kept before the first quote comes, so that its
  // arrival does not push the chart down.
  int height = chart.realtimeStreamingEnabled() ? reservedTileHeight() : 0;
  for (ChartWatchlistTile *tile : tiles_)
    height = std::max(height, tile->sizeHint().height());
  scroll_->setFixedHeight(height);
}

// Measures a tile that is never shown and has no parent, so it is gone at the end of the block.
// The sample's ticker and price only fill the lines, as the height comes from the fonts and
// margins. Zero means not measured yet; later calls return the stored height.
int ChartWatchlistStrip::reservedTileHeight() {
  if (reservedHeight_ == 0) {
    const ChartWatchlistTile sample(StreamQuote{.ticker = "AAPL", .price = 100}, false);
    reservedHeight_ = sample.sizeHint().height();
  }
  return reservedHeight_;
}

} // namespace lv
