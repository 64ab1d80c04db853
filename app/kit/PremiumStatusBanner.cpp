// A quiet status box: a dot in the caller's tint beside a title and a subtitle of at most two lines.
#include "app/kit/PremiumStatusBanner.hpp"

#include "app/kit/KitText.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace lv {

namespace {

constexpr int kDot = 10;

} // namespace

SurfaceLook premiumStatusBannerLook(const QColor &tint) {
  SurfaceLook look;
  look.cornerRadius = 12;
  look.fill = white(0.03);
  look.stroke = withOpacity(tint, 0.28);
  return look;
}

PremiumStatusBanner::PremiumStatusBanner(const QString &title, const QString &subtitle, const QColor &tint,
                                         QWidget *parent, ShownText kind)
    : QWidget(parent), tint_(tint) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(12);
  // The dot is painted by the banner; this slot only reserves its place in the row.
  dot_ = new QWidget(this);
  dot_->setFixedSize(kDot, kDot);
  row->addWidget(dot_, 0, Qt::AlignVCenter);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(3);
  if (kind == ShownText::userName)
    title_ = new NameLabel(title, systemFont(14, QFont::DemiBold), AppPalette::ice, this);
  else
    title_ = makeLabel(title, systemFont(14, QFont::DemiBold), AppPalette::ice, this);
  subtitle_ = new LineLimitedLabel(subtitle, 2, this);
  styleLabel(subtitle_, systemFont(12, QFont::Normal), AppPalette::mutedText);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QString PremiumStatusBanner::title() const { return title_->text(); }
void PremiumStatusBanner::setTitle(const QString &title) {
  if (title_->text() == title)
    return;
  setShownText(*title_, title);
  title_->updateGeometry();
}

QString PremiumStatusBanner::subtitle() const { return subtitle_->text(); }

void PremiumStatusBanner::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintSurface(painter, rect(), premiumStatusBannerLook(tint_));
  painter.setPen(Qt::NoPen);
  painter.setBrush(tint_);
  painter.drawEllipse(QRectF(dot_->geometry()));
}

} // namespace lv
