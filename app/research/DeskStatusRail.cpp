// The status rail's four panels.
#include "app/research/DeskStatusRail.hpp"

#include "app/core/ChartStore.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePainter.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/research/DeskReadoutStrips.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

namespace lv {

namespace {

// Builds the rail's stacked panels and keeps them current. Both quote cards listen to the chart
// store and draw through QuoteRowsCard::showRows, while the snapshot and alerts panels wait for
// values from their caller. Quote and alert cards remember what they last showed and replace their
// whole body only when it differs; the snapshot updates its tiles in place. Content widgets get
// their vertical layout from here, which the later casts to QVBoxLayout rely on.
QVBoxLayout *railStack(QWidget *holder, int spacing) {
  auto *stack = new QVBoxLayout(holder);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  return stack;
}

// A quote row, with the market card's hairline along its bottom edge.
class RailQuoteRow final : public QWidget {
public:
  RailQuoteRow(bool hairline, QWidget *parent) : QWidget(parent), hairline_(hairline) {}

protected:
  void paintEvent(QPaintEvent *) override {
    if (!hairline_)
      return;
    QPainter painter(this);
    // Fills the last pixel row: in a row 24 high it covers y 23 to 24.
    painter.fillRect(QRectF(0, height() - 1.0, width(), 1.0), AppSurface::border);
  }

private:
  bool hairline_;
};

// An alert card on the rail figures' rounded fill.
class RailAlertCard final : public QWidget {
public:
  explicit RailAlertCard(QWidget *parent) : QWidget(parent) {}

protected:
  void paintEvent(QPaintEvent *) override {
    SurfaceLook look;
    look.cornerRadius = 8;
    look.fill = AppSurface::s1;
    look.stroke = AppSurface::border;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSurface(painter, QRectF(rect()), look);
  }
};

QLabel *railNote(const QString &text, QWidget *parent) {
  QLabel *label = makeLabel(text, systemFont(12, QFont::Normal), AppPalette::mutedText, parent);
  label->setWordWrap(true);
  return label;
}

// Lays a panel's content on the data panel surface filling the widget.
void railOnDataPanel(QWidget *panel, QWidget *content) {
  // The data panel is this layout's single item, at index 0, where RecentAlertsPanel::setCards
  // looks for it.
  auto *outer = new QVBoxLayout(panel);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(dataPanel(content));
}

// Deletion is deferred to the event loop, so a body can be replaced while one of its events is
// still being handled. Hiding it first keeps the old body from showing beside the new one until
// then. The pointer is taken by reference so the caller's member becomes null; a null body, as on
// the first build, is accepted.
void retireRailBody(QWidget *&body) {
  if (!body)
    return;
  body->hide();
  body->deleteLater();
  body = nullptr;
}

} // namespace

// Only the title is made here and it survives every redraw; the rows appear with the first
// showRows call, which the derived constructors make through refresh().
QuoteRowsCard::QuoteRowsCard(const QString &title, const QString &subtitle, bool hairlines, QWidget *parent,
                             ShownText subtitleKind)
    : QWidget(parent), hairlines_(hairlines) {
  auto *content = new QWidget(this);
  QVBoxLayout *stack = railStack(content, 10);
  title_ = new StageSectionTitle(title, subtitle, content, subtitleKind);
  stack->addWidget(title_);
  railOnDataPanel(this, content);
}

void QuoteRowsCard::showRows(std::vector<QuoteRow> rows, std::optional<QString> emptyText, const QString &subtitle) {
  // Set ahead of the early return because the subtitle is not part of the comparison: a renamed
  // watchlist with the same rows still shows its new name, without counting as a redraw.
  title_->setSubtitle(subtitle);
  // `built_` lets the first call through even when it brings no rows and no note, which would
  // equal the initial members.
  if (built_ && rows == rows_ && emptyText == emptyShown_)
    return;
  built_ = true;
  ++redraws_;
  rows_ = std::move(rows);
  emptyShown_ = std::move(emptyText);
  auto *stack = static_cast<QVBoxLayout *>(title_->parentWidget()->layout());
  retireRailBody(body_);
  // These pointers lead into the retired body and would dangle once it is deleted.
  rowViews_.clear();
  empty_ = nullptr;

  body_ = new QWidget(title_->parentWidget());
  QVBoxLayout *bodyStack = railStack(body_, 10);
  if (emptyShown_) {
    empty_ = railNote(*emptyShown_, body_);
    bodyStack->addWidget(empty_);
  }
  const int vertical = hairlines_ ? 4 : 3;
  for (const QuoteRow &shown : rows_) {
    auto *row = new RailQuoteRow(hairlines_, body_);
    row->setObjectName(QStringLiteral("status_quote_row"));
    auto *cells = new QHBoxLayout(row);
    cells->setContentsMargins(0, vertical, 0, vertical);
    cells->addWidget(makeLabel(shown.ticker, monospacedFont(12, QFont::Medium), AppPalette::ice, row));
    cells->addStretch(1);
    // A quoted row holds three labels, a pending one two; rowLabels returns them as they are, so
    // its callers must allow for both.
    if (shown.quoted) {
      cells->addWidget(makeLabel(shown.price, monospacedFont(hairlines_ ? 12 : 11, QFont::Medium), AppPalette::ice, row));
      cells->addWidget(makeLabel(shown.change, monospacedFont(hairlines_ ? 11 : 10, QFont::Medium), shown.changeTint, row));
    } else {
      cells->addWidget(makeLabel(QStringLiteral("Pending"), AppType::caption(), AppPalette::mutedText, row));
    }
    bodyStack->addWidget(row);
    rowViews_.push_back(row);
  }
  stack->addWidget(body_);
}

std::vector<QLabel *> QuoteRowsCard::rowLabels(std::size_t index) const {
  // at() throws std::out_of_range for an index past the last row.
  const QList<QLabel *> labels = rowViews_.at(index)->findChildren<QLabel *>();
  return {labels.begin(), labels.end()};
}

MarketStatusPanel::MarketStatusPanel(const ChartStore &chartStore, QWidget *parent)
    : QuoteRowsCard(QStringLiteral("Market Status"), QStringLiteral("Realtime context"), true, parent), chartStore_(chartStore) {
  setObjectName(QStringLiteral("market_status_panel"));
  // The store announces a quote before it rebuilds the tape from it, so the tape is read once the
  // announcing write has finished; a burst of writes reads it once.
  connect(&chartStore_, &ObservableStore::changed, this, [this] {
    if (refreshQueued_)
      return;
    // Stays set until the queued call runs, so five signals in one burst lead to one refresh.
    // Naming `this` as the context drops the call if the panel is destroyed first.
    refreshQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Cleared before refreshing, so that a change signalled during the refresh can queue
          // another.
          refreshQueued_ = false;
          refresh();
        },
        Qt::QueuedConnection);
  });
  refresh();
}

void MarketStatusPanel::refresh() {
  const std::vector<StreamQuote> &tape = chartStore_.tickerTape();
  std::optional<QString> empty;
  if (tape.empty())
    empty = QStringLiteral("No market quotes streaming yet.");
  showRows(marketStatusRows(tape), std::move(empty), QStringLiteral("Realtime context"));
}

WatchlistStatusPanel::WatchlistStatusPanel(const ChartStore &chartStore, QWidget *parent)
    : QuoteRowsCard(QStringLiteral("Watchlist Context"), QStringLiteral("No basket"), false, parent, ShownText::userName),
      chartStore_(chartStore) {
  setObjectName(QStringLiteral("watchlist_status_panel"));
  // This card looks up live quotes and does not read the tape, so it refreshes at once instead of
  // queuing; unchanged rows stop in showRows.
  connect(&chartStore_, &ObservableStore::changed, this, [this] { refresh(); });
  refresh();
}

void WatchlistStatusPanel::setWatchlist(std::optional<Watchlist> watchlist) {
  // An equal watchlist leaves the redraw count alone, which DeskReadouts::refresh uses to tell
  // whether this card changed.
  if (watchlist == watchlist_)
    return;
  watchlist_ = std::move(watchlist);
  refresh();
}

void WatchlistStatusPanel::refresh() {
  // The note is for no selection only; a selected watchlist without tickers shows its name and no
  // rows.
  if (!watchlist_) {
    showRows({}, QStringLiteral("Select a watchlist to anchor the desk context."), QStringLiteral("No basket"));
    return;
  }
  showRows(watchlistStatusRows(*watchlist_, [this](std::string_view ticker) { return chartStore_.liveQuote(ticker); }),
           std::nullopt, QString::fromStdString(watchlist_->name));
}

DeskSnapshotPanel::DeskSnapshotPanel(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("desk_snapshot_panel"));
  auto *content = new QWidget(this);
  QVBoxLayout *stack = railStack(content, 10);
  stack->addWidget(new StageSectionTitle(QStringLiteral("Desk Snapshot"), QStringLiteral("Regime and world intel"), content));
  for (std::size_t pair = 0; pair < 2; ++pair) {
    auto *row = new QHBoxLayout();
    row->setSpacing(10);
    for (std::size_t column = 0; column < 2; ++column) {
      auto *figure = new ReadoutTileView(ReadoutTileView::Kind::railFigure, ReadoutTile{}, content);
      // Places 0 and 1 form the upper row, 2 and 3 the lower, so deskSnapshotFigures puts Bias and
      // Events above Geo Risk and Maritime.
      figures_[pair * 2 + column] = figure;
      row->addWidget(figure, 1);
    }
    stack->addLayout(row);
  }
  railOnDataPanel(this, content);
}

bool DeskSnapshotPanel::setFigures(const std::array<ReadoutTile, 4> &figures) {
  bool changed = false;
  for (std::size_t index = 0; index < figures.size(); ++index) {
    // Tiles are compared one by one, so a single new figure leaves the other three untouched; the
    // panel still reports one change however many differ.
    if (figures_[index]->tile() == figures[index])
      continue;
    figures_[index]->setTile(figures[index]);
    changed = true;
  }
  return changed;
}

RecentAlertsPanel::RecentAlertsPanel(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("recent_alerts_panel"));
  auto *content = new QWidget(this);
  QVBoxLayout *stack = railStack(content, 10);
  stack->addWidget(new StageSectionTitle(QStringLiteral("Recent Alerts"), QStringLiteral("Material changes"), content));
  railOnDataPanel(this, content);
}

bool RecentAlertsPanel::setCards(const std::vector<RecentAlertCard> &cards) {
  // `built_` makes the first call build even for an empty list; otherwise it would equal the
  // initial cards and the "no alerts" note would never appear.
  if (built_ && cards == cards_)
    return false;
  built_ = true;
  cards_ = cards;
  // Both steps depend on how railOnDataPanel laid the panel out: item 0 is the surface, and its
  // content is the widget that carries the title.
  SurfacePanel *surface = static_cast<SurfacePanel *>(layout()->itemAt(0)->widget());
  QWidget *content = surface->content();
  retireRailBody(body_);
  // The old labels go away with the retired body, so pointers to them must not be kept.
  labels_.clear();
  empty_ = nullptr;
  body_ = new QWidget(content);
  QVBoxLayout *bodyStack = railStack(body_, 10);
  if (cards_.empty()) {
    empty_ = railNote(QStringLiteral("No structured alerts yet."), body_);
    bodyStack->addWidget(empty_);
  }
  for (const RecentAlertCard &card : cards_) {
    auto *view = new RailAlertCard(body_);
    view->setObjectName(QStringLiteral("recent_alert_card"));
    QVBoxLayout *lines = railStack(view, 4);
    lines->setContentsMargins(10, 10, 10, 10);
    QLabel *title = makeLabel(card.title, systemFont(12, QFont::DemiBold), AppPalette::ice, view);
    title->setWordWrap(true);
    auto *body = new LineLimitedLabel(card.body, 2, view);
    styleLabel(body, systemFont(11, QFont::Normal), AppPalette::mutedText);
    lines->addWidget(title);
    lines->addWidget(body);
    bodyStack->addWidget(view);
    // Pairs are stored in card order, and cardLabels hands out these same pointers, which last
    // until the next rebuild.
    labels_.emplace_back(title, body);
  }
  static_cast<QVBoxLayout *>(content->layout())->addWidget(body_);
  return true;
}

std::vector<std::pair<QLabel *, QLabel *>> RecentAlertsPanel::cardLabels() const { return labels_; }

StatusRailPanel::StatusRailPanel(const ChartStore &chartStore, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("status_rail"));
  setFixedWidth(kStatusRailWidth);
  QVBoxLayout *stack = railStack(this, 14);
  market_ = new MarketStatusPanel(chartStore, this);
  snapshot_ = new DeskSnapshotPanel(this);
  watchlist_ = new WatchlistStatusPanel(chartStore, this);
  alerts_ = new RecentAlertsPanel(this);
  stack->addWidget(market_);
  stack->addWidget(snapshot_);
  stack->addWidget(watchlist_);
  stack->addWidget(alerts_);
  // The stretch takes the spare height, so the panels stay together at the top of a tall rail.
  stack->addStretch(1);
}

} // namespace lv
