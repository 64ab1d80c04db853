// Paints the banner's tinted fill and leading stripe behind its two labels.
#include "app/strategy/StrategyStatusBanner.hpp"

#include "app/kit/AppTokens.hpp"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lv {

// Shows a title over a message and uses one tint for the title text, the fill, the outline and the
// stripe. The constructor hands both strings to child labels, and title() and message() read them
// back from there, so there is no second copy to keep in step. paintEvent() draws only the
// background, because child widgets paint themselves on top of it.
StrategyStatusBanner::StrategyStatusBanner(const QString &title, const QString &message, const QColor &tint,
                                           QWidget *parent)
    : QWidget(parent), title_(new QLabel(title, this)), message_(new QLabel(message, this)), tint_(tint) {
  title_->setFont(systemFont(12, QFont::DemiBold));
  title_->setStyleSheet(QStringLiteral("color: %1;").arg(tint.name()));
  message_->setFont(systemFont(12, QFont::Normal));
  message_->setWordWrap(true);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  message_->setStyleSheet(QStringLiteral("color: %1;").arg(AppPalette::ice.name()));
  auto *layout = new QVBoxLayout(this);
  // The left margin is wider than the right one to keep the text clear of the stripe painted along
  // the left edge.
  layout->setContentsMargins(16, 10, 12, 10);
  layout->setSpacing(4);
  layout->addWidget(title_);
  layout->addWidget(message_);
  setAccessibleName(title + QStringLiteral(": ") + message);
}

QString StrategyStatusBanner::title() const { return title_->text(); }
QString StrategyStatusBanner::message() const { return message_->text(); }

void StrategyStatusBanner::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // Moving each side in by half a pixel centres the 1-wide outline on whole pixels, so it stays
  // sharp and is not cut off at the widget's edge.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  painter.fillPath(shape, withOpacity(tint_, 0.12));
  painter.setPen(QPen(withOpacity(tint_, 0.4), 1));
  painter.drawPath(shape);
  // The stripe stops 8 short of the top and bottom, clear of the rounded corners: in a banner 60
  // high it runs from y 8 to y 52.
  painter.fillRect(QRectF(0, 8, 3, height() - 16), tint_);
}

} // namespace lv
