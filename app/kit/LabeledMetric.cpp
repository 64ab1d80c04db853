// A metric tile: an upper-case label over a monospaced value on a faint rounded fill.
#include "app/kit/LabeledMetric.hpp"

#include "app/kit/KitText.hpp"
#include "app/kit/SurfacePainter.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/kit/ThemeScope.hpp"

#include <QPainter>
#include <QVBoxLayout>

namespace lv {

LabeledMetric::LabeledMetric(const QString &label, const QString &value, bool compact, QWidget *parent)
    : QWidget(parent), labelSource_(label), compact_(compact) {
  auto *stack = new QVBoxLayout(this);
  stack->setSpacing(6);
  label_ = makeLabel(label.toUpper(), tracked(AppType::sectionLabel(), 1), AppPalette::mutedText, this);
  value_ = makeLabel(value, monospacedFont(compact ? 14 : 18, QFont::Medium), AppPalette::ice, this);
  stack->addWidget(label_);
  stack->addWidget(value_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setAccessibleName(label + QStringLiteral(": ") + value);
  applyDensity();
}

void LabeledMetric::setValue(const QString &value) {
  value_->setText(value);
  setAccessibleName(labelSource_ + QStringLiteral(": ") + value);
}

bool LabeledMetric::event(QEvent *event) {
  if (isAppearanceEvent(event))
    applyDensity();
  return QWidget::event(event);
}

void LabeledMetric::applyDensity() {
  padding_ = densityPadding(compact_ ? 12 : 16, appDensity(this));
  layout()->setContentsMargins(paddingMargins(padding_));
}

void LabeledMetric::paintEvent(QPaintEvent *) {
  SurfaceLook look;
  look.cornerRadius = 8;
  look.fill = AppSurface::s1;
  QPainter painter(this);
  paintSurface(painter, rect(), look);
}

} // namespace lv
