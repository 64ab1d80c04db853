// The book's smaller panels.
#include "app/portfolio/PortfolioBookPanels.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/DataBar.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/portfolio/PortfolioScreenModel.hpp"
#include "app/portfolio/PortfolioScreenValues.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/Text.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lv {

namespace {

// Fills three portfolio panels from the screen model, all in the same way. A panel's reload reads
// the current state, returns if it equals the copy kept from last time, and otherwise deletes the
// old body widget and builds a new one. The titles of the risk and transaction panels stand
// outside that body and survive a rebuild, while the selected holding's title names the ticker and
// is built with it. The constructors end with a first reload, so a panel has its content as soon
// as it exists.
QString panelText(const std::string &text) { return QString::fromStdString(text); }

// Replaces the rows under the panel's title.
QWidget *freshBody(QVBoxLayout *column, QWidget *&body, QWidget *owner, int spacing) {
  // Null on the first call, which delete accepts. Later it removes the old rows with all their
  // child widgets, and Qt takes the widget out of the column. The pointer is passed by reference
  // so that the panel's member follows to the new body.
  delete body;
  body = new QWidget(owner);
  // The callers cast body->layout() back to QVBoxLayout, so this layout's type must not change on
  // its own.
  auto *rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(spacing);
  // Appended at the end, which keeps the body below a title added earlier.
  column->addWidget(body);
  return body;
}

QVBoxLayout *panelColumn(QWidget *panel, int spacing) {
  auto *column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return column;
}

// A rounded s1 card behind a transaction.
class TransactionRow final : public QWidget {
public:
  // Lays out a status dot on the left and two lines on the right: ticker, action, date and status
  // above, the detail below.
  TransactionRow(const ExecutionOrder &order, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("portfolio_transaction_") + panelText(order.id));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto *dotColumn = new QVBoxLayout;
    // The top margin moves the dot down from the row's edge towards the first text line, and the
    // stretch below keeps it there when the row is taller.
    dotColumn->setContentsMargins(0, 5, 0, 0);
    auto *dot = new QWidget(this);
    dot->setFixedSize(9, 9);
    dot->setObjectName(QStringLiteral("portfolio_transaction_dot"));
    dot->setProperty("tint", orderStatusColor(order.status));
    // The dot is a plain QWidget with no paint code of its own; this row draws it in eventFilter.
    dot->installEventFilter(this);
    dotColumn->addWidget(dot);
    dotColumn->addStretch(1);
    row->addLayout(dotColumn);
    dot_ = dot;
    tint_ = orderStatusColor(order.status);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    auto *first = new QHBoxLayout;
    first->addWidget(makeLabel(panelText(order.ticker + " " + upperCased(order.action)), systemFont(13, QFont::DemiBold),
                               AppPalette::ice, this));
    first->addStretch(1);
    first->addWidget(makeLabel(panelText(Fmt::shortDate(order.createdAt)), monospacedFont(10, QFont::Medium),
                               AppPalette::mutedText, this));
    QLabel *status = makeLabel(panelText(upperCased(order.status)), monospacedFont(10, QFont::Medium), tint_, this);
    status->setObjectName(QStringLiteral("portfolio_transaction_status"));
    first->addWidget(status);
    lines->addLayout(first);
    QLabel *detail = makeLabel(panelText(transactionDetail(order)), systemFont(11, QFont::Normal), AppPalette::mutedText,
                               this);
    detail->setObjectName(QStringLiteral("portfolio_transaction_detail"));
    // Ignoring the label's width hint keeps a long detail from forcing the row, and with it the
    // panel, to grow; the text is cut at the label's edge instead.
    detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(detail);
    // The stretch gives the text all the width that the 9-pixel dot and the margins leave.
    row->addLayout(lines, 1);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // Handles just the dot's paint event. Returning true ends that event here, while other events
    // go on to the base class.
    if (watched == dot_ && event->type() == QEvent::Paint) {
      QPainter painter(dot_);
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setPen(Qt::NoPen);
      painter.setBrush(tint_);
      painter.drawEllipse(QRectF(dot_->rect()));
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }
  // A parent paints before its children, so the card lies beneath the dot and the labels.
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, AppSurface::s1);
  }

private:
  QWidget *dot_;
  // Kept from construction, so the dot and the status label share one colour. A changed status
  // shows up through a new row, not by updating this one.
  QColor tint_;
};

} // namespace

PortfolioRiskPanel::PortfolioRiskPanel(PortfolioScreenModel &model, QWidget *parent) : QWidget(parent), model_(model) {
  column_ = panelColumn(this, 12);
  // Added once and outside the body, so a reload does not recreate it.
  column_->addWidget(new StageSectionTitle(QStringLiteral("Allocation & risk"), QStringLiteral("Weights of current equity"), this));
  reload();
}

void PortfolioRiskPanel::reload() {
  const PortfolioSnapshot &snapshot = model_.portfolio();
  // Compares the whole snapshot by value, so a change in any compared field rebuilds the panel,
  // even one that leaves the displayed text the same. The first call finds shown_ empty and always
  // builds.
  if (shown_ && *shown_ == snapshot)
    return;
  shown_ = snapshot;
  // The labels, ratios and tints are worked out by riskPanelContent; the code below just places
  // them, in the order bars, smaller holdings, cash, metrics, banner, footnote.
  const RiskPanelContent content = riskPanelContent(snapshot);
  QWidget *body = freshBody(column_, body_, this, 12);
  auto *rows = static_cast<QVBoxLayout *>(body->layout());
  for (const RiskPanelBar &bar : content.bars) {
    auto *gauge = new DataBar(panelText(bar.label), panelText(bar.value), bar.ratio, bar.tint, AppPalette::mutedText, body);
    gauge->setObjectName(QStringLiteral("portfolio_risk_bar_") + panelText(bar.label));
    rows->addWidget(gauge);
  }
  if (content.smallerLine) {
    QLabel *line = makeLabel(panelText(*content.smallerLine), systemFont(11, QFont::Normal), AppPalette::mutedText, body);
    line->setObjectName(QStringLiteral("portfolio_risk_smaller"));
    rows->addWidget(line);
  }
  auto *cash = new DataBar(QStringLiteral("Cash"), panelText(content.cash.value), content.cash.ratio, content.cash.tint,
                           AppPalette::mutedText, body);
  cash->setObjectName(QStringLiteral("portfolio_risk_cash"));
  rows->addWidget(cash);
  auto *metrics = new QHBoxLayout;
  metrics->setSpacing(12);
  // Points at strings inside content instead of copying them, which holds because content lives
  // until the function ends.
  const std::pair<const char *, const std::string *> tiles[] = {
      {"Largest", &content.largest}, {"Top 3", &content.topThree}, {"Effective #", &content.effective}};
  for (const auto &[label, value] : tiles) {
    auto *metric = new LabeledMetric(QString::fromLatin1(label), panelText(*value), true, body);
    metric->setObjectName(QStringLiteral("portfolio_risk_metric"));
    metrics->addWidget(metric);
  }
  rows->addLayout(metrics);
  // The pair holds two texts, passed to the banner in that order; without a pair no banner is
  // made.
  if (content.banner) {
    auto *banner = new DegradedBanner(panelText(content.banner->first), panelText(content.banner->second),
                                      DiagnosticSeverity::warning, std::nullopt, {}, body);
    banner->setObjectName(QStringLiteral("portfolio_risk_banner"));
    rows->addWidget(banner);
  }
  // By the formula in this text, four equal weights of 0.25 give a sum of squares of 0.25 and an
  // effective number of 4. Weights of 0.7 and 0.3 give 0.49 + 0.09 = 0.58, so about 1.7, although
  // there are two positions.
  QLabel *footnote = makeLabel(
      QStringLiteral("Effective # is the number of equal-weight positions with the same concentration (1 / Herfindahl). "
                     "Sector, region and beta exposure are not shown because the current price source does not provide "
                     "classifications."),
      systemFont(11, QFont::Normal), AppPalette::mutedText, body);
  footnote->setWordWrap(true);
  rows->addWidget(footnote);
}

SelectedHoldingPanel::SelectedHoldingPanel(PortfolioScreenModel &model, QWidget *parent)
    : QWidget(parent), model_(model) {
  column_ = panelColumn(this, 12);
  reload();
}

void SelectedHoldingPanel::reload() {
  std::optional<PortfolioHolding> holding = model_.selectedHolding();
  // No selection is a state of its own here, so an empty shown_ cannot also mean "never built".
  // built_ tells the two apart: without it, a first call with nothing selected would return before
  // a body was made.
  if (built_ && holding == shown_)
    return;
  built_ = true;
  shown_ = std::move(holding);
  QWidget *body = freshBody(column_, body_, this, 12);
  // With no holding selected, the panel keeps an empty body, without a title.
  if (!shown_)
    return;
  const PortfolioHolding &shown = *shown_;
  auto *rows = static_cast<QVBoxLayout *>(body->layout());
  rows->addWidget(new StageSectionTitle(QStringLiteral("Selected"), panelText(shown.ticker), body));
  // The values are held as strings, not pointers as in the risk panel, because they are made on
  // the spot and have no other owner.
  const std::pair<const char *, std::string> metrics[] = {{"Market Value", Fmt::currency(shown.marketValue, 0)},
                                                          {"Average Cost", Fmt::currency(shown.averageCost, 2)},
                                                          {"Unrealized", shown.pnlLabel()}};
  for (const auto &[label, value] : metrics)
    rows->addWidget(new LabeledMetric(QString::fromLatin1(label), panelText(value), true, body));
  // An empty thesis is replaced by a notice in the ember tint, so the gap stands out from a real
  // thesis in muted text.
  const bool hasThesis = !shown.thesis.empty();
  QLabel *thesis = makeLabel(hasThesis ? panelText(shown.thesis) : QStringLiteral("No thesis attached to this holding."),
                             systemFont(12, QFont::Normal), hasThesis ? AppPalette::mutedText : AppPalette::ember, body);
  thesis->setWordWrap(true);
  thesis->setObjectName(QStringLiteral("portfolio_selected_thesis"));
  rows->addWidget(thesis);
  auto *open = new PremiumButton(QStringLiteral("Open chart"), PremiumGhostButtonStyle{}, body);
  open->setSymbol(QStringLiteral("chart.line.uptrend.xyaxis"));
  open->setObjectName(QStringLiteral("portfolio_open_chart"));
  // The ticker is copied into the handler, since shown refers to shown_, which the next reload
  // overwrites.
  connect(open, &QAbstractButton::clicked, this, [this, ticker = shown.ticker] { model_.openChart(ticker); });
  auto *buttonRow = new QHBoxLayout;
  buttonRow->addWidget(open);
  buttonRow->addStretch(1);
  rows->addLayout(buttonRow);
}

TransactionsPanel::TransactionsPanel(PortfolioScreenModel &model, QWidget *parent) : QWidget(parent), model_(model) {
  column_ = panelColumn(this, 12);
  column_->addWidget(new StageSectionTitle(QStringLiteral("Paper transactions"),
                                           QStringLiteral("Virtual ledger, never sent to a broker"), this));
  reload();
}

void TransactionsPanel::reload() {
  const std::vector<ExecutionOrder> &orders = model_.orders();
  // Compares the full list, so a change in an order beyond the displayed rows also rebuilds the
  // panel.
  if (shown_ && *shown_ == orders)
    return;
  shown_ = orders;
  QWidget *body = freshBody(column_, body_, this, 8);
  auto *rows = static_cast<QVBoxLayout *>(body->layout());
  // An empty list still gets a body, with one line in place of the rows.
  if (orders.empty()) {
    QLabel *none = makeLabel(QStringLiteral("No transactions yet."), systemFont(12, QFont::Normal), AppPalette::mutedText, body);
    none->setObjectName(QStringLiteral("portfolio_transactions_empty"));
    rows->addWidget(none);
    return;
  }
  // Caps the rows at kTransactionRows: 30 orders show the first 12, and 5 orders show all 5. The
  // order is the model's own; nothing is sorted here.
  const std::size_t shown = std::min(kTransactionRows, orders.size());
  for (std::size_t i = 0; i < shown; ++i)
    rows->addWidget(new TransactionRow(orders[i], body));
}

} // namespace lv
