// The research disclaimer: a small badge and two lines of caution on an ember-tinted strip.
#include "app/kit/DisclaimerStrip.hpp"

#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/SurfacePainter.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>

namespace lv {

DisclaimerStrip::DisclaimerStrip(QWidget *parent) : QWidget(parent) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(10);
  row->addWidget(new IllustrationView(QStringLiteral("legal-disclaimer-badge"), QSize(22, 22), this), 0,
                 Qt::AlignVCenter);
  text_ = new LineLimitedLabel(
      QCoreApplication::translate("DisclaimerStrip",
                                  "Research only. Not investment advice. AI output may be inaccurate — verify before acting."),
      2, this);
  styleLabel(text_, systemFont(11, QFont::Normal), AppPalette::mutedText);
  row->addWidget(text_, 1, Qt::AlignVCenter);
  setAccessibleName(QCoreApplication::translate(
      "DisclaimerStrip", "Disclaimer: research only, not investment advice. AI output may be inaccurate."));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void DisclaimerStrip::paintEvent(QPaintEvent *) {
  SurfaceLook look;
  look.cornerRadius = 8;
  look.fill = withOpacity(AppPalette::ember, 0.08);
  look.stroke = withOpacity(AppPalette::ember, 0.25);
  QPainter painter(this);
  paintSurface(painter, rect(), look);
}

} // namespace lv
