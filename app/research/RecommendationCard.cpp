// The recommendation card: its rows built once from the recommendation and the live quote.
#include "app/research/RecommendationCard.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/DataBar.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/SparklineView.hpp"
#include "app/kit/TokenCloud.hpp"
#include "core/foundation/Fmt.hpp"

#include <QClipboard>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace lv {

namespace {

// Lays out one recommendation as a card and animates its surface on hover. The constructor works
// out values_ through cardValues, then adds the rows from top to bottom, each taking its figures
// from values_ and the stored recommendation at that moment. After that the surface is what moves:
// enter and leave events go through setHovered to the animator, whose changed signal updates the
// shadow and asks for a repaint. paintEvent draws the animator's current look and, when there is a
// live quote, an outline over it. The Evidence button reports back through onInspect_.
constexpr qreal kCardRadius = 16;

QString cardText(const std::string &text) { return QString::fromStdString(text); }

// Three closes give two daily returns. buildMetrics tests against this number and also prints it
// in the tooltip.
constexpr std::size_t kVolatilityMinimumCloses = 3;

// The row has no parent yet: the caller must add it to a column with addLayout, which takes
// ownership.
QHBoxLayout *cardRow(int spacing, Qt::Alignment alignment = Qt::AlignVCenter) {
  auto *row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  row->setAlignment(alignment);
  return row;
}

// Unlike cardRow this installs the layout on the holder at once, so the holder must not have a
// layout already.
QVBoxLayout *cardColumn(QWidget *holder, int spacing) {
  auto *column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return column;
}

// Limits a bar's fraction to 0…1: 1.25 becomes 1 and -0.2 becomes 0. Not-a-number comes back
// unchanged, so whatever takes the result has to expect it.
double cardClampedUnit(double ratio) {
  if (std::isnan(ratio))
    return ratio;
  return std::clamp(ratio, 0.0, 1.0);
}

// Zero counts as a gain. Not-a-number fails the comparison and gets the danger tint.
QColor cardSignedTint(double value) { return value >= 0 ? AppPalette::success : AppPalette::danger; }

QLabel *cardSectionCaption(const QString &text, QWidget *parent) {
  return makeLabel(text.toUpper(), tracked(AppType::sectionLabel(), 1), AppPalette::mutedText, parent);
}

} // namespace

// Gives the two end states of the hover animation and depends on nothing but its arguments. The
// constructor starts the animator from the resting look, and setHovered sends it towards either
// one.
SurfaceLook recommendationCardLook(RecommendationAction action, bool hovered) {
  SurfaceLook look;
  look.fill = withOpacity(AppPalette::carbon, 0.98);
  look.stroke = hovered ? withOpacity(recommendationActionTint(action, AppPalette::mutedText), 0.45) : AppSurface::border;
  look.strokeWidth = 1;
  look.cornerRadius = kCardRadius;
  look.shadow = hovered ? Elevation{black(0.2), 10, 6} : Elevation{black(0.14), 6, 6};
  // At 1.005 a surface 400 wide grows by 2 in all, which the inset of 3 on each side in paintEvent
  // takes up.
  look.scale = hovered ? 1.005 : 1.0;
  return look;
}

// values_ and tint_ are worked out from the members, because the parameters have been moved from
// by then. Members are initialised in the order the class declares them, so recommendation_ and
// liveQuote_ must stay declared ahead of those two.
RecommendationCard::RecommendationCard(Recommendation recommendation, std::optional<StreamQuote> liveQuote,
                                       std::function<void()> onInspect, QWidget *parent)
    : QWidget(parent), recommendation_(std::move(recommendation)), liveQuote_(std::move(liveQuote)),
      onInspect_(std::move(onInspect)), values_(cardValues(recommendation_, liveQuote_)),
      tint_(recommendationActionTint(recommendation_.action, AppPalette::mutedText)) {
  setObjectName(QStringLiteral("recommendation_card_") + cardText(recommendation_.ticker));
  setAttribute(Qt::WA_Hover);
  animator_ = new LookAnimator(recommendationCardLook(recommendation_.action, false), this);
  shadow_ = new SurfaceShadow(this);
  // The signal is connected only afterwards, so the shadow is given the resting look by hand.
  shadow_->setLook(animator_->current());
  // Shadow and surface are drawn by different objects. Updating both from the same current look
  // keeps the shadow in step with the card while it moves.
  connect(animator_, &LookAnimator::changed, this, [this] {
    shadow_->setLook(animator_->current());
    update();
  });

  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(20, 20, 20, 20);
  stack->setSpacing(16);
  stack->addWidget(buildHeader());

  auto *thesis = new QWidget(this);
  QVBoxLayout *thesisColumn = cardColumn(thesis, 10);
  QLabel *reasoning = makeLabel(cardText(recommendation_.reasoning), systemFont(16, QFont::DemiBold), AppPalette::ice, thesis);
  reasoning->setObjectName(QStringLiteral("card_reasoning"));
  reasoning->setWordWrap(true);
  thesisColumn->addWidget(reasoning);
  auto *catalyst = new LineLimitedLabel(cardText(recommendation_.catalyst), 2, thesis);
  styleLabel(catalyst, systemFont(13, QFont::Normal), AppPalette::mutedText);
  catalyst->setObjectName(QStringLiteral("card_catalyst"));
  thesisColumn->addWidget(catalyst);
  stack->addWidget(thesis);

  stack->addWidget(buildMetrics());
  stack->addWidget(buildPulse());
  stack->addWidget(buildEvidenceStrip());
  // The banner has a row only when cardValues supplies one; otherwise the footer follows the
  // evidence strip directly.
  if (values_.trustBanner) {
    banner_ = new DegradedBanner(values_.trustBanner->title, values_.trustBanner->message, DiagnosticSeverity::warning,
                                 std::nullopt, {}, this);
    banner_->setObjectName(QStringLiteral("card_trust_banner"));
    stack->addWidget(banner_);
  }
  stack->addWidget(buildFooter());
}

// The left side takes all spare width and the right keeps its natural size. Price and daily change
// come from values_, while the delta is the recommendation's own score, so their tints can differ:
// a change of -1.2 with a score delta of 3 shows danger above success.
QWidget *RecommendationCard::buildHeader() {
  auto *header = new QWidget(this);
  auto *row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);

  auto *left = new QWidget(header);
  QVBoxLayout *leftColumn = cardColumn(left, 8);
  QHBoxLayout *first = cardRow(8);
  QLabel *ticker = makeLabel(cardText(recommendation_.ticker), systemFont(30, QFont::DemiBold), AppPalette::ice, left);
  ticker->setObjectName(QStringLiteral("card_ticker"));
  first->addWidget(ticker);
  auto *badge = new InsightTag(cardActionName(recommendation_.action), tint_, std::nullopt, TagStyle::solid,
                               cardActionSymbol(recommendation_.action), left);
  badge->setObjectName(QStringLiteral("card_action"));
  first->addWidget(badge);
  for (const CardSignalTag &signal : values_.signalTags) {
    auto *tag = new InsightTag(signal.text, signal.tint, TagStyle::solid, left);
    tag->setObjectName(QStringLiteral("card_signal"));
    first->addWidget(tag);
  }
  first->addStretch(1);
  leftColumn->addLayout(first);

  QHBoxLayout *second = cardRow(8);
  const std::pair<QString, QColor> outlines[] = {
      {cardText(recommendation_.assetClass).toUpper(), AppPalette::ocean},
      {marketTagText(recommendation_.marketTag), AppPalette::accent},
      {QString::number(recommendation_.evidence.size()) + QStringLiteral(" SOURCES"), AppPalette::mutedText},
      {values_.evidenceStrengthLabel, values_.degradedEvidenceCount == 0 ? AppPalette::success : AppPalette::danger},
  };
  // Matched to outlines by position. The loop runs over the length of outlines, so a tag added
  // there needs a name here at the same place.
  const char *outlineNames[] = {"card_asset_class", "card_market_tag", "card_sources", "card_strength"};
  for (std::size_t index = 0; index < std::size(outlines); ++index) {
    auto *tag = new InsightTag(outlines[index].first, outlines[index].second, TagStyle::outline, left);
    tag->setObjectName(QLatin1String(outlineNames[index]));
    second->addWidget(tag);
  }
  second->addStretch(1);
  leftColumn->addLayout(second);
  row->addWidget(left, 1);

  auto *right = new QWidget(header);
  QVBoxLayout *rightColumn = cardColumn(right, 8);
  rightColumn->setAlignment(Qt::AlignTop | Qt::AlignRight);
  QLabel *price = makeLabel(cardText(Fmt::currency(values_.displayedPrice, 2)), monospacedFont(18, QFont::Medium),
                            AppPalette::ice, right);
  price->setObjectName(QStringLiteral("card_price"));
  rightColumn->addWidget(price, 0, Qt::AlignRight);
  // The arrow below repeats this test of zero or more, so colour and direction agree: an unchanged
  // price points up in the success tint.
  const QColor changeTint = cardSignedTint(values_.displayedChange);
  QHBoxLayout *change = cardRow(4);
  auto *arrow = new SymbolView(values_.displayedChange >= 0 ? QStringLiteral("arrow.up.right") : QStringLiteral("arrow.down.right"),
                               10, changeTint, SymbolWeight::semibold, right);
  arrow->setObjectName(QStringLiteral("card_change_arrow"));
  change->addWidget(arrow);
  QLabel *changeText = makeLabel(cardText(Fmt::signedPercent(values_.displayedChange, 2)), monospacedFont(12, QFont::Medium),
                                 changeTint, right);
  changeText->setObjectName(QStringLiteral("card_change"));
  change->addWidget(changeText);
  rightColumn->addLayout(change);
  // Alignment can be set only on a layout the column already holds, so this has to follow
  // addLayout.
  rightColumn->setAlignment(change, Qt::AlignRight);
  QLabel *delta = makeLabel(cardText(recommendation_.signedDeltaLabel()), monospacedFont(12, QFont::Medium),
                            cardSignedTint(recommendation_.scoreDelta), right);
  delta->setObjectName(QStringLiteral("card_delta"));
  rightColumn->addWidget(delta, 0, Qt::AlignRight);
  row->addWidget(right, 0, Qt::AlignTop);
  return header;
}

// Puts three bars beside a two-by-two block of figures, with equal stretch so each half gets the
// same share of the width. The 24H and Price figures read the same values_ fields as the header,
// so the two places cannot disagree.
QWidget *RecommendationCard::buildMetrics() {
  auto *metrics = new QWidget(this);
  auto *row = new QHBoxLayout(metrics);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);

  auto *bars = new QWidget(metrics);
  QVBoxLayout *barColumn = cardColumn(bars, 10);
  const double confidence = static_cast<double>(recommendation_.confidence);
  // Confidence is on a scale of 0 to 100 while the bar takes a fraction: 72 becomes 0.72. It is
  // passed on without clamping, unlike the two bars below.
  auto *conviction = new DataBar(QStringLiteral("Conviction"), cardText(Fmt::percentValue(confidence, 0)),
                                 confidence / 100.0, tint_, AppPalette::mutedText, bars);
  conviction->setObjectName(QStringLiteral("card_conviction"));
  // A spread needs at least two returns: from fewer closes the stored 0 is no measurement.
  const std::size_t closes = recommendation_.sparkline.size();
  // With no closes at all the stored volatility is taken as given. One or two closes make it
  // unmeasured; three or more make it measured.
  const bool measured = closes == 0 || closes >= kVolatilityMinimumCloses;
  // An unmeasured volatility reaches the formatter as not-a-number instead of the stored figure,
  // while the bar is given a plain 0. A measured one fills the bar at 60: 30 fills half, and 75 is
  // clamped to full.
  const double volatility = measured ? recommendation_.volatility30d : std::numeric_limits<double>::quiet_NaN();
  const QString volatilityText = cardText(Fmt::percentValue(volatility, 1));
  auto *volatilityBar = new DataBar(QStringLiteral("Volatility"), volatilityText,
                                    measured ? cardClampedUnit(volatility / 60.0) : 0.0, AppPalette::ocean,
                                    AppPalette::mutedText, bars);
  volatilityBar->setObjectName(QStringLiteral("card_volatility"));
  if (!measured)
    volatilityBar->setToolTip(plainToolTip(
        QStringLiteral("Volatility needs at least %1 closes (two daily returns); this brief has %2.")
            .arg(kVolatilityMinimumCloses)
            .arg(closes)));
  // The bar shows only the size of the change and the label keeps its sign: a delta of -3 fills
  // half, and 6 or more in either direction fills it all.
  auto *delta = new DataBar(QStringLiteral("Delta"), cardText(recommendation_.signedDeltaLabel()),
                            cardClampedUnit(std::abs(recommendation_.scoreDelta) / 6.0), AppPalette::ember,
                            withOpacity(AppPalette::ice, 0.7), bars);
  delta->setObjectName(QStringLiteral("card_delta_bar"));
  for (DataBar *bar : {conviction, volatilityBar, delta})
    barColumn->addWidget(bar);
  barColumn->addStretch(1);
  row->addWidget(bars, 1);

  auto *figures = new QWidget(metrics);
  QVBoxLayout *figureColumn = cardColumn(figures, 12);
  const std::pair<QString, QString> cells[] = {
      {QStringLiteral("Qty"), cardText(Fmt::decimal(static_cast<double>(recommendation_.quantity), 0))},
      {QStringLiteral("24H"), cardText(Fmt::signedPercent(values_.displayedChange, 2))},
      {QStringLiteral("Price"), cardText(Fmt::currency(values_.displayedPrice, 2))},
      {QStringLiteral("Evidence"), values_.evidenceFigure},
  };
  const char *cellNames[] = {"card_metric_qty", "card_metric_24h", "card_metric_price", "card_metric_evidence"};
  // Takes the cells two at a time, one pair to a row. Their number must stay even, or the inner
  // loop would read past the end, and cellNames must keep the same order.
  for (std::size_t first = 0; first < std::size(cells); first += 2) {
    QHBoxLayout *pair = cardRow(12);
    for (std::size_t index = first; index < first + 2; ++index) {
      auto *metric = new LabeledMetric(cells[index].first, cells[index].second, false, figures);
      metric->setObjectName(QLatin1String(cellNames[index]));
      pair->addWidget(metric, 1);
    }
    figureColumn->addLayout(pair);
  }
  figureColumn->addStretch(1);
  row->addWidget(figures, 1);
  return metrics;
}

QWidget *RecommendationCard::buildPulse() {
  auto *pulse = new QWidget(this);
  QVBoxLayout *column = cardColumn(pulse, 10);
  QHBoxLayout *caption = cardRow(8);
  caption->addWidget(cardSectionCaption(QStringLiteral("Pulse"), pulse));
  caption->addStretch(1);
  QLabel *tag = makeLabel(marketTagCaption(recommendation_.marketTag), systemFont(11, QFont::Normal), AppPalette::mutedText, pulse);
  tag->setObjectName(QStringLiteral("card_pulse_tag"));
  caption->addWidget(tag);
  column->addLayout(caption);
  SparklineData data;
  data.values = recommendation_.sparkline;
  data.lineColor = tint_;
  data.fill = true;
  data.showExtremes = true;
  data.showLastPoint = true;
  data.minimumWidthForOrnaments = 80;
  sparkline_ = new SparklineView(std::move(data), pulse);
  sparkline_->setObjectName(QStringLiteral("card_sparkline"));
  // A fixed height keeps this row the same size whatever number of closes the recommendation
  // carries.
  sparkline_->setFixedHeight(52);
  sparkline_->setAccessibilityLabelOverride(QStringLiteral("Price trend sparkline for ") + cardText(recommendation_.ticker));
  column->addWidget(sparkline_);
  return pulse;
}

// The caption is there for every recommendation; the other parts depend on the data. The first
// source needs at least one evidence item, the host chips need a domain in values_, and the
// warning needs a degraded item. With none of these the strip is the caption alone.
QWidget *RecommendationCard::buildEvidenceStrip() {
  auto *strip = new QWidget(this);
  QVBoxLayout *column = cardColumn(strip, 10);
  QHBoxLayout *caption = cardRow(8);
  caption->addWidget(cardSectionCaption(QStringLiteral("Source Footprint"), strip));
  caption->addStretch(1);
  if (!recommendation_.evidence.empty()) {
    QLabel *source = makeLabel(cardText(recommendation_.evidence.front().source), systemFont(11, QFont::Normal),
                               AppPalette::ember, strip);
    source->setObjectName(QStringLiteral("card_first_source"));
    caption->addWidget(source);
  }
  column->addLayout(caption);
  if (!values_.evidenceDomains.empty()) {
    QStringList domains;
    for (const std::string &domain : values_.evidenceDomains)
      domains.push_back(cardText(domain));
    // Built with a minimum column of 84 first, because the widest chip can be measured only once
    // the chips exist. The columns are then set again: a widest chip of 130 gives 130, one of 60
    // leaves 84.
    domains_ = new TokenCloud(domains, AppPalette::ocean, {GridColumn::adaptive(84, std::numeric_limits<qreal>::infinity(), 8)},
                              strip);
    domains_->setObjectName(QStringLiteral("card_domains"));
    // A host is longer than a ticker: each column is as wide as the longest host needs to show whole.
    domains_->grid()->setColumns({GridColumn::adaptive(std::max(84, domains_->widestChip()),
                                                       std::numeric_limits<qreal>::infinity(), 8)});
    column->addWidget(domains_);
  }
  // The same count turns the header's strength tag from success to danger, so the warning and that
  // tint appear together.
  if (values_.degradedEvidenceCount > 0) {
    QHBoxLayout *warning = cardRow(6);
    warning->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 11, AppPalette::ember,
                                      SymbolWeight::regular, strip));
    QLabel *text = makeLabel(QStringLiteral("Review degraded evidence before acting on this thesis."),
                             systemFont(11, QFont::Normal), AppPalette::ember, strip);
    text->setObjectName(QStringLiteral("card_review_warning"));
    warning->addWidget(text);
    warning->addStretch(1);
    column->addLayout(warning);
  }
  return strip;
}

QWidget *RecommendationCard::buildFooter() {
  auto *footer = new QWidget(this);
  auto *row = new QHBoxLayout(footer);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addStretch(1);
  const QString ticker = cardText(recommendation_.ticker);
  copy_ = new PremiumButton(QStringLiteral("Copy Ticker"), PremiumGhostButtonStyle{}, footer);
  copy_->setObjectName(QStringLiteral("copy_ticker_") + ticker);
  copy_->setAccessibleName(QStringLiteral("Copy ") + ticker + QStringLiteral(" to clipboard"));
  // The ticker is captured by value, so the handler does not read the card's members when it runs.
  connect(copy_, &QAbstractButton::clicked, this, [ticker] {
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(ticker);
  });
  row->addWidget(copy_);
  evidence_ = new PremiumButton(QStringLiteral("Evidence"), PremiumButtonStyle{tint_, AppPalette::ocean}, footer);
  evidence_->setObjectName(QStringLiteral("view_evidence_") + ticker);
  evidence_->setAccessibleName(QStringLiteral("View evidence for ") + ticker);
  // The callback is optional. Calling an empty std::function would throw, so without one the click
  // does nothing.
  connect(evidence_, &QAbstractButton::clicked, this, [this] {
    if (onInspect_)
      onInspect_();
  });
  row->addWidget(evidence_);
  return footer;
}

// The look as it stands now, which during a hover transition need not equal either end state;
// painting and shadow use the same one.
const SurfaceLook &RecommendationCard::look() const { return animator_->current(); }

// Follows the live quote's own 24-hour change, not the displayed one. Without a quote the change
// counts as 0 and gives the success colour, though paintEvent returns before asking in that case.
QColor RecommendationCard::liveOutlineColor() const {
  const double change = liveQuote_ ? liveQuote_->change24h : 0;
  return withOpacity(change >= 0 ? AppPalette::success : AppPalette::danger, 0.22);
}

// A repeated call with the same state returns early, so it does not start the animation again.
void RecommendationCard::setHovered(bool hovered) {
  if (hovered_ == hovered)
    return;
  hovered_ = hovered;
  animator_->animateTo(recommendationCardLook(recommendation_.action, hovered_), kCardHoverMs);
}

void RecommendationCard::enterEvent(QEnterEvent *event) {
  setHovered(true);
  QWidget::enterEvent(event);
}

// Qt sends no leave event to a parent when the pointer moves onto its child, so the card keeps its
// hovered look over its own buttons.
void RecommendationCard::leaveEvent(QEvent *event) {
  setHovered(false);
  QWidget::leaveEvent(event);
}

// Surface first, then the outline over the same area, since the opposite order would let the
// nearly opaque fill cover the outline. The rows are child widgets and are painted after this.
void RecommendationCard::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const SurfaceLook &surface = animator_->current();
  // Inset so the hover scale stays inside the widget.
  const QRectF area = QRectF(rect()).adjusted(3, 3, -3, -3);
  paintSurface(painter, area, surface);
  if (!liveQuote_)
    return;
  // The live outline follows the surface's scale so the two stay one shape.
  SurfaceLook outline;
  // Only stroke, width, radius and scale are set; the other fields keep the defaults of
  // SurfaceLook.
  outline.stroke = liveOutlineColor();
  outline.strokeWidth = liveOutlineWidth();
  outline.cornerRadius = surface.cornerRadius;
  outline.scale = surface.scale;
  paintSurface(painter, area, outline);
}

} // namespace lv
