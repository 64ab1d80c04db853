// The two cards that stand in a chart's place: the empty state with its one fixing action, and the
// loading placeholder with its dashed axis frame, sweeping light band and spinner line.
#include "app/charts/ChartPlaceholderCards.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/PremiumButton.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace lv {

namespace {

// Paints two cards in place of a chart: a static one with icon, text and an optional button, and a
// loading one with a frame and a status row. Both draw their background through the same outline
// helper. In the loading card one looping animation writes a phase, and each new value repaints
// the frame, which reads the phase back from its owner and turns it into a band position. The
// spinner runs on its own animation. Showing a widget starts its animation unless motion is
// reduced, and hiding stops it, so nothing ticks out of sight.
constexpr double kCardRadius = 12;
constexpr int kShimmerMs = 1600;
constexpr int kSpinnerTurnMs = 900;

// The half-unit inset keeps the one-wide border inside `rect`, since a stroke is centred on its
// path and would otherwise be cut at the widget's edge. The painter is left with antialiasing on,
// the border pen and no brush, so callers set their own pen and brush for what they draw next.
void paintCardOutline(QPainter &painter, const QRectF &rect) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath shape;
  const QRectF inside = rect.adjusted(0.5, 0.5, -0.5, -0.5);
  shape.addRoundedRect(inside, kCardRadius, kCardRadius);
  painter.fillPath(shape, AppSurface::s1);
  painter.setPen(QPen(AppSurface::border, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);
}

// A small ring with a gap that turns while shown, still under reduce motion.
class ChartLoadingSpinner : public QWidget {
public:
  explicit ChartLoadingSpinner(QWidget *parent) : QWidget(parent), turn_(this) {
    setFixedSize(14, 14);
    turn_.setStartValue(0.0);
    turn_.setEndValue(360.0);
    turn_.setDuration(kSpinnerTurnMs);
    // A loop count of -1 repeats until stopped, so hideEvent is what ends the ticking.
    turn_.setLoopCount(-1);
    connect(&turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }

protected:
  void showEvent(QShowEvent *) override {
    if (!reduceMotion())
      turn_.start();
  }
  void hideEvent(QHideEvent *) override { turn_.stop(); }
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(AppPalette::ocean, 2, Qt::SolidLine, Qt::RoundCap));
    // An inset of 2 leaves room for the pen: the 14-wide widget gets a 10-wide ring whose stroke
    // reaches 1 unit further out on each side.
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Qt measures arc angles in sixteenths of a degree, counter-clockwise, so the minus sign turns
    // the ring clockwise. A turn of 90 gives -1440, and the span of 270 * 16 leaves a quarter
    // open.
    const int start = static_cast<int>(-turn_.currentValue().toDouble() * 16);
    painter.drawArc(ring, start, 270 * 16);
  }

private:
  QVariantAnimation turn_;
};

} // namespace

// The dashed frame and the band of the loading card, painted over the card outline.
class ChartLoadingFrame : public QWidget {
public:
  ChartLoadingFrame(ChartLoadingPlaceholder &owner, double height) : QWidget(&owner), owner_(owner) {
    setFixedHeight(static_cast<int>(height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    paintCardOutline(painter, QRectF(rect()));
    QPen dashed(AppSurface::border, 1);
    // Dash lengths count in pen widths; at width 1 that is 3 drawn and 4 skipped.
    dashed.setDashPattern({3, 4});
    painter.setPen(dashed);
    for (const auto &line : ChartLoadingPlaceholder::axisFrameLines(QSizeF(size())))
      painter.drawLine(line);
    if (!owner_.isShimmering() && owner_.shimmerPhase() <= -0.5)
      return; // at rest the band lies wholly left of the area
    const QRectF band = ChartLoadingPlaceholder::shimmerBand(QSizeF(size()), owner_.shimmerPhase());
    // The gradient is tied to the band's own edges, so its brightest point travels with the band's
    // middle and both ends fade to nothing.
    QLinearGradient gradient(band.topLeft(), band.topRight());
    gradient.setColorAt(0, withOpacity(AppPalette::ocean, 0));
    gradient.setColorAt(0.5, withOpacity(AppPalette::ocean, 0.35));
    gradient.setColorAt(1, withOpacity(AppPalette::ocean, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    // Rounded ends stand in for the blur's soft edges.
    painter.drawRoundedRect(band, 12, 12);
  }

private:
  // The owner is also the Qt parent that deletes this widget, so the frame does not outlive its
  // use of the reference.
  ChartLoadingPlaceholder &owner_;
};

ChartEmptyState::ChartEmptyState(const QString &icon, const QString &title, const QString &message,
                                 std::optional<QString> actionLabel, std::function<void()> action, double height,
                                 QWidget *parent)
    : QWidget(parent) {
  setFixedHeight(static_cast<int>(height));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(title + QStringLiteral(". ") + message);
  auto *column = new QVBoxLayout(this);
  column->setSpacing(12);
  column->setAlignment(Qt::AlignCenter);
  auto *glyph = new QLabel(this);
  glyph->setPixmap(symbolPixmap(icon, 30, withOpacity(AppPalette::mutedText, 0.65), SymbolWeight::light,
                                devicePixelRatioF()));
  column->addWidget(glyph, 0, Qt::AlignHCenter);
  auto *titleLabel = makeLabel(title, systemFont(14, QFont::DemiBold), AppPalette::ice, this);
  titleLabel->setObjectName(QStringLiteral("chart_empty_title"));
  column->addWidget(titleLabel, 0, Qt::AlignHCenter);
  auto *messageLabel = makeLabel(message, systemFont(12, QFont::Normal), AppPalette::mutedText, this);
  messageLabel->setObjectName(QStringLiteral("chart_empty_message"));
  messageLabel->setWordWrap(true);
  messageLabel->setAlignment(Qt::AlignHCenter);
  messageLabel->setMaximumWidth(320);
  // In a row the message's height is measured at its bounded width; centred in the column it would
  // be measured at the column's.
  auto *messageRow = new QHBoxLayout();
  messageRow->addStretch(1);
  // The label takes nearly all the width (100 parts of 102) until it reaches its maximum of 320;
  // past that the two equal stretches share the rest and keep it centred.
  messageRow->addWidget(messageLabel, 100);
  messageRow->addStretch(1);
  column->addLayout(messageRow);
  // Both a label and a callable action are needed: calling an empty std::function throws, so
  // without one no button is made. The lambda owns the action for as long as the connection lasts.
  if (actionLabel && action) {
    column->addSpacing(2);
    button_ = new PremiumButton(*actionLabel, PremiumGhostButtonStyle{}, this);
    button_->setObjectName(QStringLiteral("chart_empty_action"));
    connect(button_, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    column->addWidget(button_, 0, Qt::AlignHCenter);
  }
}

void ChartEmptyState::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  paintCardOutline(painter, QRectF(rect()));
}

ChartLoadingPlaceholder::ChartLoadingPlaceholder(double height, const QString &message, QWidget *parent)
    : QWidget(parent), shimmer_(new QVariantAnimation(this)) {
  setAccessibleName(QStringLiteral("Chart loading: ") + message);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // `height` fixes the frame alone; the status row and the spacing of 8 come on top of it.
  frame_ = new ChartLoadingFrame(*this, height);
  frame_->setObjectName(QStringLiteral("chart_loading_frame"));
  column->addWidget(frame_);
  auto *status = new QHBoxLayout;
  status->setSpacing(8);
  status->addWidget(new ChartLoadingSpinner(this), 0, Qt::AlignVCenter);
  auto *messageLabel = makeLabel(message, systemFont(12, QFont::Normal), AppPalette::mutedText, this);
  messageLabel->setObjectName(QStringLiteral("chart_loading_message"));
  status->addWidget(messageLabel, 0, Qt::AlignVCenter);
  status->addStretch(1);
  column->addLayout(status);

  // The start value must equal the rest phase that showEvent and hideEvent set and that the
  // frame's paint tests for.
  shimmer_->setStartValue(-0.5);
  shimmer_->setEndValue(1.5);
  shimmer_->setDuration(kShimmerMs);
  shimmer_->setLoopCount(-1);
  shimmer_->setEasingCurve(QEasingCurve::Linear);
  connect(shimmer_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
    shimmerPhase_ = value.toDouble();
    frame_->update();
  });
}

// The horizontal lines sit at quarters of the baseline's y, measured from the widget's top. A
// height of 216 puts the baseline at 200 and the lines at 50, 100 and 150.
std::vector<QLineF> ChartLoadingPlaceholder::axisFrameLines(QSizeF frame) {
  const double w = frame.width();
  const double h = frame.height();
  const double base = h - 16;
  return {
      QLineF(16, 8, 16, base),
      QLineF(16, base, w - 8, base),
      QLineF(16, base * 0.25, w - 8, base * 0.25),
      QLineF(16, base * 0.5, w - 8, base * 0.5),
      QLineF(16, base * 0.75, w - 8, base * 0.75),
  };
}

QRectF ChartLoadingPlaceholder::shimmerBand(QSizeF frame, double phase) {
  const QRectF area(16, 16, std::max(0.0, frame.width() - 32), std::max(0.0, frame.height() - 32));
  return {area.left() + area.width() * phase, area.top(), area.width() * 0.5, area.height()};
}

bool ChartLoadingPlaceholder::isShimmering() const { return shimmer_->state() == QAbstractAnimation::Running; }

void ChartLoadingPlaceholder::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  shimmerPhase_ = -0.5;
  // Reduced motion is asked at every show, so a changed setting applies the next time the card
  // appears. Without the start the phase stays at -0.5 and the frame paints no band.
  if (!reduceMotion())
    shimmer_->start();
}

void ChartLoadingPlaceholder::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  // Stopping and resetting belong together: the frame skips the band only when the animation is
  // not running and the phase is back at rest.
  shimmer_->stop();
  shimmerPhase_ = -0.5;
}

} // namespace lv
