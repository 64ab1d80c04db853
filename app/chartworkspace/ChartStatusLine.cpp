// A status banner of the tools column that follows a status in place.
#include "app/chartworkspace/ChartStatusLine.hpp"

#include "app/chartworkspace/ChartViewValues.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumStatusBanner.hpp"

#include <QVBoxLayout>

namespace lv {

// Holds at most one banner in a layout without margins: a status is turned into text and tint, and
// the other show() then edits or replaces the banner, which is null until the first call.
ChartStatusLine::ChartStatusLine(const QString &title, QWidget *parent) : QWidget(parent), title_(title) {
  stack_ = new QVBoxLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
}

void ChartStatusLine::show(const QString &subtitle, const QColor &tint) {
  if (banner_ && banner_->tint() == tint) {
    if (banner_->subtitle() != subtitle)
      banner_->subtitleLabel()->setText(subtitle);
    return;
  }
  // Null on the first call, which delete accepts; a deleted banner also leaves the layout by
  // itself.
  delete banner_;
  banner_ = new PremiumStatusBanner(title_, subtitle, tint, this);
  stack_->addWidget(banner_);
}

void ChartStatusLine::show(const DiagnosticStatus &status) {
  show(QString::fromStdString(status.message), bannerTint(status.severity));
}

} // namespace lv
