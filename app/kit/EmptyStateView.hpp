// The block shown where a list or screen has nothing yet: picture, title, message and an optional action.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace lv {

class PremiumButton;

// The illustration (fitted in 180 × 120) replaces the symbol when given. The button appears
// only when both `actionLabel` and `action` are given. One accessible element named
// "title. message".
class EmptyStateView : public QWidget {
  Q_OBJECT
public:
  EmptyStateView(const QString &icon, const QString &title, const QString &message,
                 std::optional<QString> illustration = std::nullopt, std::optional<QString> actionLabel = std::nullopt,
                 std::function<void()> action = {}, QWidget *parent = nullptr);
  // Null without a button.
  PremiumButton *actionButton() const { return button_; }
  // The picture shown: a SymbolView or an IllustrationView.
  QWidget *picture() const { return picture_; }

private:
  PremiumButton *button_ = nullptr;
  QWidget *picture_ = nullptr;
};

} // namespace lv
