// A status banner of the tools column that follows a DiagnosticStatus in place: the subtitle is
// the status message, the tint its severity's colour.
#pragma once

#include "core/foundation/DiagnosticStatus.hpp"

#include <QWidget>

class QVBoxLayout;

namespace lv {

class PremiumStatusBanner;

class ChartStatusLine final : public QWidget {
  Q_OBJECT
public:
  ChartStatusLine(const QString &title, QWidget *parent = nullptr);
  // Only a new tint builds a new banner; a new message is set on the one shown.
  void show(const QString &subtitle, const QColor &tint);
  void show(const DiagnosticStatus &status);
  PremiumStatusBanner *banner() const { return banner_; }

private:
  QString title_;
  QVBoxLayout *stack_;
  PremiumStatusBanner *banner_ = nullptr;
};

} // namespace lv
