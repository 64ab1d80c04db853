// The row of run actions under a selected run: comparison picker, "Compare", the paper shortcut and four exports.
#pragma once

#include <QWidget>

#include <string>

class QMenu;
class QToolButton;

namespace lv {

class AppCoordinator;
class PremiumButton;

// The comparison choice lives in the research store; the row keeps no state of its own but the
// open run's id.
class RunActionsRow final : public QWidget {
  Q_OBJECT
public:
  RunActionsRow(AppCoordinator &coordinator, std::string runID, QWidget *parent = nullptr);

  // Follows the store's comparison choice and run list.
  void refresh();
  QToolButton *picker() const { return picker_; }
  QMenu *pickerMenu() const { return menu_; }
  PremiumButton *compareButton() const { return compare_; }

private:
  PremiumButton *exportButton(const QString &title, const QString &symbol, const char *identifier, const QString &help);

  AppCoordinator &coordinator_;
  std::string runID_;
  QToolButton *picker_ = nullptr;
  QMenu *menu_ = nullptr;
  PremiumButton *compare_ = nullptr;
};

} // namespace lv
