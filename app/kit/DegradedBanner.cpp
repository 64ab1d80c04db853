// Tinted banners that tell the state of something on screen or the outcome of an operation.
#include "app/kit/DegradedBanner.hpp"

#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace lv {

QString bannerSymbol(DiagnosticSeverity severity) {
  switch (severity) {
  case DiagnosticSeverity::info:
    return QStringLiteral("info.circle.fill");
  case DiagnosticSeverity::success:
    return QStringLiteral("checkmark.circle.fill");
  case DiagnosticSeverity::warning:
    return QStringLiteral("exclamationmark.triangle.fill");
  case DiagnosticSeverity::error:
    return QStringLiteral("xmark.octagon.fill");
  }
  return {};
}

QColor bannerTint(DiagnosticSeverity severity) {
  switch (severity) {
  case DiagnosticSeverity::info:
    return AppPalette::ocean;
  case DiagnosticSeverity::success:
    return AppPalette::success;
  case DiagnosticSeverity::warning:
    return AppPalette::warning;
  case DiagnosticSeverity::error:
    return AppPalette::danger;
  }
  return AppPalette::ocean;
}

DegradedBanner::DegradedBanner(const QString &title, const QString &message, DiagnosticSeverity severity,
                               std::optional<QString> actionTitle, std::function<void()> action, QWidget *parent)
    : QWidget(parent), severity_(severity) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(12);

  auto *iconFrame = new QWidget(this);
  iconFrame->setFixedWidth(18);
  auto *iconLayout = new QVBoxLayout(iconFrame);
  iconLayout->setContentsMargins(0, 0, 0, 0);
  iconLayout->addWidget(new SymbolView(bannerSymbol(severity), 16, bannerTint(severity), SymbolWeight::semibold, iconFrame),
                        0, Qt::AlignHCenter | Qt::AlignTop);
  row->addWidget(iconFrame, 0, Qt::AlignTop);

  auto *texts = new QVBoxLayout();
  texts->setSpacing(4);
  texts->addWidget(makeLabel(title, systemFont(13, QFont::DemiBold), AppPalette::ice, this));
  QLabel *body = makeLabel(message, systemFont(12, QFont::Normal), AppPalette::mutedText, this);
  body->setWordWrap(true);
  texts->addWidget(body);
  row->addLayout(texts, 1);
  row->addSpacing(12);

  QString spoken = title + QStringLiteral(", ") + message;
  if (actionTitle && action) {
    button_ = new PremiumButton(*actionTitle, PremiumGhostButtonStyle{}, this);
    connect(button_, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    row->addWidget(button_, 0, Qt::AlignTop);
    spoken += QStringLiteral(", ") + *actionTitle;
  }
  setAccessibleName(spoken);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void DegradedBanner::paintEvent(QPaintEvent *) {
  const QColor tint = bannerTint(severity_);
  SurfaceLook look;
  look.cornerRadius = 8;
  look.fill = withOpacity(tint, 0.1);
  look.stroke = withOpacity(tint, 0.28);
  QPainter painter(this);
  paintSurface(painter, rect(), look);
}

DangerBanner::DangerBanner(const QString &title, const QString &message, QWidget *parent)
    : DegradedBanner(title, message, DiagnosticSeverity::error, std::nullopt, {}, parent) {}

} // namespace lv
