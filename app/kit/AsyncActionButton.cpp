// A primary button that shows a spinner while the caller's operation runs and then a brief checkmark.
#include "app/kit/AsyncActionButton.hpp"

#include "app/kit/KitImages.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// Every state change goes through two flags, loading and done, from which refresh() derives the
// style, the enabled state, the indicator's target and whether the spinner ticks. The indicator's
// spring then drives both the width asked in sizeHint() and the drawing in paintLabel(), while a
// frame ticker repaints the turning arc. A timer ends the checkmark through endDone(), and hiding
// the button ends it early.
constexpr qreal kIndicatorSize = 16;
constexpr qreal kSpinnerScale = 0.85;
constexpr int kDoneGlyphSize = 13;
constexpr int kIndicatorGap = 8;
constexpr int kStyleMs = 280;
constexpr double kSpinnerTurnSeconds = 1.0;

} // namespace

// The spring starts at the value the initial state calls for, so a button built loading has its
// indicator fully in at once.
AsyncActionButton::AsyncActionButton(const QString &label, const PremiumButtonStyle &style, bool isLoading,
                                     KitTimer &timer, QWidget *parent)
    : PremiumButton(label, style, parent), callerStyle_(style), timer_(timer), loading_(isLoading),
      indicator_(kAsyncPhaseSpring, isLoading ? 1 : 0), spinner_(new FrameTicker(timer, kFrameInterval, this)) {
  // Each spring step changes sizeHint(), so the surrounding layout must be told as well as the
  // button repainted.
  connect(&indicator_, &SpringAnimator::changed, this, [this] {
    updateGeometry();
    update();
  });
  connect(spinner_, &FrameTicker::tick, this, qOverload<>(&QWidget::update));
  refresh();
}

// Loading comes first because both flags hold when loading starts again during the checkmark.
AsyncActionPhase AsyncActionButton::phase() const {
  if (loading_)
    return AsyncActionPhase::loading;
  if (showDone_)
    return AsyncActionPhase::done;
  return AsyncActionPhase::idle;
}

void AsyncActionButton::setLoading(bool loading) {
  if (loading == loading_)
    return;
  const bool finished = loading_ && !loading;
  loading_ = loading;
  if (finished) {
    // A new fall supersedes the pending reset of an earlier one.
    const std::uint64_t generation = ++doneGeneration_;
    showDone_ = true;
    timer_.schedule(*this, kAsyncDoneDuration, [this, generation] { endDone(generation); });
  }
  refresh();
}

// A fall at 0 ms schedules generation 1 for 1400 ms. A second fall at 1000 ms raises the count to
// 2, so the first call returns here and the checkmark stays until 2400 ms.
void AsyncActionButton::endDone(std::uint64_t generation) {
  if (generation != doneGeneration_ || !showDone_)
    return;
  showDone_ = false;
  refresh();
}

void AsyncActionButton::refresh() {
  setButtonStyle(showDone_ ? PremiumButtonStyle{AppPalette::success, AppPalette::success} : callerStyle_, kStyleMs);
  setEnabled(!loading_ && !showDone_);
  // The target stays 1 from loading to done, so the checkmark takes the spinner's place without
  // the indicator leaving and entering again.
  indicator_.animateTo(loading_ || showDone_ ? 1 : 0);
  // A hidden button needs no frames; showEvent() starts the ticker if loading began meanwhile.
  if (loading_ && isVisible())
    spinner_->start();
  else
    spinner_->stop();
  update();
}

void AsyncActionButton::hideEvent(QHideEvent *event) {
  spinner_->stop();
  if (showDone_) {
    ++doneGeneration_;
    showDone_ = false;
    refresh();
  }
  PremiumButton::hideEvent(event);
}

void AsyncActionButton::showEvent(QShowEvent *event) {
  PremiumButton::showEvent(event);
  if (loading_)
    spinner_->start();
}

QSize AsyncActionButton::sizeHint() const {
  const QSize base = PremiumButton::sizeHint();
  // The clamp keeps the spring's overshoot out of the layout. At a presence of 0.5 the button asks
  // for 0.5 * (16 + 8) = 12 px more than its base width.
  const qreal presence = std::clamp<qreal>(indicator_.value(), 0, 1);
  return {base.width() + static_cast<int>(std::round(presence * (kIndicatorSize + kIndicatorGap))),
          std::max(base.height(), static_cast<int>(kIndicatorSize) + 20)};
}

QSize AsyncActionButton::minimumSizeHint() const { return sizeHint(); }

void AsyncActionButton::paintLabel(QPainter &painter, const QRectF &area) {
  const qreal presence = std::max<qreal>(indicator_.value(), 0);
  const qreal indicatorWidth = std::clamp<qreal>(presence, 0, 1) * (kIndicatorSize + kIndicatorGap);
  const QFontMetricsF metrics(font());
  const qreal textWidth = metrics.horizontalAdvance(text());
  // Indicator and text are centred as one group: a 60 px text with the indicator fully in makes 84
  // px, so the group starts 42 px left of the centre and the text 18 px left of it.
  const qreal left = area.center().x() - (textWidth + indicatorWidth) / 2;

  // Back in idle the indicator is no longer drawn, but its width still shrinks with the spring, so
  // the text glides back to the centre.
  if (presence > 0 && (loading_ || showDone_)) {
    const QPointF centre(left + kIndicatorSize / 2, area.center().y());
    painter.save();
    // Enters scaled up from 0.75 and fading in.
    const qreal scale = 0.75 + 0.25 * presence;
    painter.setOpacity(painter.opacity() * std::clamp<qreal>(presence, 0, 1));
    painter.translate(centre);
    painter.scale(scale, scale);
    if (loading_) {
      // The angle comes from the clock, not from a count of ticks, so late or dropped frames do
      // not slow the turn.
      const qreal seconds = std::chrono::duration<double>(timer_.steadyNow().time_since_epoch()).count();
      const qreal turn = std::fmod(seconds / kSpinnerTurnSeconds, 1.0);
      const qreal radius = kIndicatorSize * kSpinnerScale / 2 - 1;
      painter.rotate(turn * 360);
      painter.setPen(QPen(AppPalette::ice, 1.8, Qt::SolidLine, Qt::RoundCap));
      painter.setBrush(Qt::NoBrush);
      // Qt counts arc angles in sixteenths of a degree, so this is three quarters of a circle.
      painter.drawArc(QRectF(-radius, -radius, 2 * radius, 2 * radius), 0, 270 * 16);
    } else {
      const QPixmap glyph =
          symbolPixmap(QStringLiteral("checkmark"), kDoneGlyphSize, labelColor(), SymbolWeight::semibold, devicePixelRatioF());
      painter.drawPixmap(QPointF(-kDoneGlyphSize / 2.0, -kDoneGlyphSize / 2.0), glyph);
    }
    painter.restore();
  }

  painter.save();
  painter.setOpacity(painter.opacity() * labelOpacity());
  painter.setFont(font());
  painter.setPen(labelColor());
  painter.drawText(QRectF(left + indicatorWidth, area.top(), textWidth + 1, area.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
  painter.restore();
}

} // namespace lv
