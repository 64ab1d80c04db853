// The five surfaces a block sits on: glass panel, elevated glass panel, hero, data panel and inset table.
#include "app/kit/SurfacePanel.hpp"

#include "app/kit/KitImages.hpp"
#include "app/kit/ThemeScope.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace lv {

SurfaceStyle surfaceStyle(SurfaceKind kind) {
  switch (kind) {
  case SurfaceKind::glassPanel:
    return {24, 16, withOpacity(AppPalette::carbon, 0.96), AppSurface::border, AppElevation::e2};
  case SurfaceKind::glassPanelElevated:
    return {24, 16, withOpacity(AppPalette::steel, 0.92), AppSurface::borderStrong, AppElevation::e3};
  case SurfaceKind::heroSurface:
    return {24, 16, withOpacity(AppPalette::carbon, 0.98), AppSurface::borderStrong, AppElevation::e2};
  case SurfaceKind::dataPanel:
    return {16, 12, withOpacity(AppPalette::steel, 0.22), AppSurface::border, std::nullopt};
  case SurfaceKind::insetTablePanel:
    return {12, 12, withOpacity(AppPalette::deep, 0.98), AppSurface::border, std::nullopt};
  }
  return {};
}

qreal surfacePadding(SurfaceKind kind, AppDensity density) { return densityPadding(surfaceStyle(kind).padding, density); }

QMargins paddingMargins(qreal padding) {
  const int leading = static_cast<int>(std::floor(padding));
  const int trailing = static_cast<int>(std::lround(2 * padding)) - leading;
  return {leading, leading, trailing, trailing};
}

SurfacePanel::SurfacePanel(SurfaceKind kind, QWidget *content, QWidget *parent) : QWidget(parent), kind_(kind) {
  auto *layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  const SurfaceStyle style = surfaceStyle(kind_);
  if (style.shadow) {
    SurfaceLook look;
    look.cornerRadius = style.cornerRadius;
    look.shadow = *style.shadow;
    (new SurfaceShadow(this))->setLook(look);
  }
  setContent(content);
  applyDensity();
}

SurfacePanel::SurfacePanel(QWidget *content, std::optional<QString> illustration, QWidget *parent)
    : SurfacePanel(SurfaceKind::heroSurface, content, parent) {
  illustration_ = std::move(illustration);
}

void SurfacePanel::setContent(QWidget *content) {
  if (content_ == content)
    return;
  if (content_) {
    layout()->removeWidget(content_);
    content_->deleteLater();
  }
  content_ = content;
  if (content_)
    layout()->addWidget(content_);
}

bool SurfacePanel::event(QEvent *event) {
  if (isAppearanceEvent(event))
    applyDensity();
  return QWidget::event(event);
}

void SurfacePanel::applyDensity() {
  const qreal padding = surfacePadding(kind_, appDensity(this));
  if (padding == padding_ && layout()->contentsMargins() == paddingMargins(padding))
    return;
  padding_ = padding;
  layout()->setContentsMargins(paddingMargins(padding));
}

void SurfacePanel::paintEvent(QPaintEvent *) {
  const SurfaceStyle style = surfaceStyle(kind_);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = rect();
  SurfaceLook look;
  look.fill = style.fill;
  look.cornerRadius = style.cornerRadius;
  paintSurface(painter, area, look);
  if (illustration_) {
    painter.save();
    painter.setClipPath(continuousRoundedRect(area, style.cornerRadius));
    paintIllustration(painter, *illustration_, area, IllustrationScaling::fill, 0.16);
    painter.restore();
  }
  look.fill = Qt::transparent;
  look.stroke = style.stroke;
  paintSurface(painter, area, look);
}

SurfacePanel *glassPanel(QWidget *content) { return new SurfacePanel(SurfaceKind::glassPanel, content); }
SurfacePanel *glassPanelElevated(QWidget *content) { return new SurfacePanel(SurfaceKind::glassPanelElevated, content); }
SurfacePanel *dataPanel(QWidget *content) { return new SurfacePanel(SurfaceKind::dataPanel, content); }
SurfacePanel *insetTablePanel(QWidget *content) { return new SurfacePanel(SurfaceKind::insetTablePanel, content); }
SurfacePanel *heroSurface(QWidget *content, std::optional<QString> illustration) {
  return new SurfacePanel(content, std::move(illustration));
}

} // namespace lv
