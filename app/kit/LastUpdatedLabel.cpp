// A small caption that says how long ago the shown data was updated and keeps itself current.
#include "app/kit/LastUpdatedLabel.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/Motion.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QPainter>

#include <cmath>

namespace lv {

namespace {

QString updatedAgo(long long count, const char *unit) {
  return QCoreApplication::translate("LastUpdatedLabel", "Updated %1%2 ago").arg(QString::number(count), QLatin1String(unit));
}

QColor captionColor() { return withOpacity(AppPalette::mutedText, 0.65); }

} // namespace

QString lastUpdatedText(double ageSeconds) {
  if (!(ageSeconds >= 8))
    return QCoreApplication::translate("LastUpdatedLabel", "Updated just now");
  if (ageSeconds < 60)
    return updatedAgo(static_cast<long long>(ageSeconds), "s");
  if (ageSeconds < 3600)
    return updatedAgo(static_cast<long long>(ageSeconds / 60), "m");
  return updatedAgo(static_cast<long long>(std::min(ageSeconds / 3600, 9.0e18)), "h");
}

LastUpdatedLabel::LastUpdatedLabel(std::optional<Date> date, KitTimer &timer, QWidget *parent)
    : QWidget(parent), timer_(timer), ticker_(new FrameTicker(timer, kLastUpdatedTick, this)) {
  ensureKitAccessibility();
  setFont(AppType::caption());
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  fade_.setStartValue(0.0);
  fade_.setEndValue(1.0);
  fade_.setDuration(kLastUpdatedFadeMs);
  fade_.setEasingCurve(easeOutCurve());
  connect(&fade_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  connect(ticker_, &FrameTicker::tick, this, [this] { render(); });
  setDate(date);
}

void LastUpdatedLabel::setDate(std::optional<Date> date) {
  const bool appeared = date && !date_;
  const QString shown = text_;
  date_ = date;
  if (!date_) {
    ticker_->stop();
    text_.clear();
    setAccessibleName(QString());
    if (!isHidden()) {
      hiddenForNoDate_ = true;
      hide();
    }
    return;
  }
  const auto ms = static_cast<qint64>(std::llround(unixSeconds(*date_) * 1000));
  setAccessibleName(QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat));
  render();
  if (!shown.isEmpty() && shown != text_ && !reduceMotion()) {
    previous_ = shown;
    fade_.stop();
    fade_.start();
  }
  if (!appeared)
    return;
  // A caption built anew starts its own schedule when it comes on screen.
  if (hiddenForNoDate_) {
    hiddenForNoDate_ = false;
    show();
  } else if (isVisible()) {
    ticker_->stop();
    ticker_->start();
  }
}

void LastUpdatedLabel::render() {
  if (!date_)
    return;
  const double age = std::chrono::duration<double>(timer_.wallNow() - *date_).count();
  const QString text = lastUpdatedText(age);
  if (text == text_)
    return;
  text_ = text;
  updateGeometry();
  update();
}

QSize LastUpdatedLabel::sizeHint() const {
  if (!date_)
    return {0, 0};
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text_) + 1, metrics.height()};
}

QSize LastUpdatedLabel::minimumSizeHint() const { return sizeHint(); }

void LastUpdatedLabel::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!date_)
    return;
  render();
  ticker_->start();
}

void LastUpdatedLabel::hideEvent(QHideEvent *event) {
  ticker_->stop();
  QWidget::hideEvent(event);
}

void LastUpdatedLabel::paintEvent(QPaintEvent *) {
  if (!date_)
    return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font());
  painter.setPen(captionColor());
  const qreal fade = fade_.state() == QAbstractAnimation::Running ? fade_.currentValue().toReal() : 1.0;
  if (fade < 1) {
    painter.setOpacity(1 - fade);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, previous_);
  }
  painter.setOpacity(fade);
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

} // namespace lv
