// Tinted banners that tell the state of something on screen or the outcome of an operation.
#pragma once

#include "core/foundation/DiagnosticStatus.hpp"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

namespace lv {

class PremiumButton;

// The severity's system symbol and tint.
QString bannerSymbol(DiagnosticSeverity severity);
QColor bannerTint(DiagnosticSeverity severity);

// Icon, title over a wrapping message, and a ghost remedy button only when both `actionTitle`
// and `action` are given. Fill the tint at 0.1, outline at 0.28. One accessible element whose
// name joins the title, the message and the button's caption.
class DegradedBanner : public QWidget {
  Q_OBJECT
public:
  DegradedBanner(const QString &title, const QString &message, DiagnosticSeverity severity,
                 std::optional<QString> actionTitle = std::nullopt, std::function<void()> action = {},
                 QWidget *parent = nullptr);
  DiagnosticSeverity severity() const { return severity_; }
  // Null when the banner has no button.
  PremiumButton *actionButton() const { return button_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  DiagnosticSeverity severity_;
  PremiumButton *button_ = nullptr;
};

// The error form: drawn exactly as a DegradedBanner of severity error with no button.
class DangerBanner : public DegradedBanner {
  Q_OBJECT
public:
  DangerBanner(const QString &title, const QString &message, QWidget *parent = nullptr);
};

} // namespace lv
