// The main window's shell until the full one exists: sidebar, detail screen, health line and toast.
#pragma once

#include "app/core/SceneContents.hpp"

#include <QWidget>

#include <map>

class QFrame;
class QLabel;
class QListWidget;
class QStackedWidget;

namespace lv {

// Follows the coordinator's selection both ways; each item's screen is made from the screen table
// the first time the item is shown and kept afterwards.
class AppShellView final : public QWidget {
  Q_OBJECT

public:
  AppShellView(const SceneContext &context, QWidget *parent = nullptr);

private:
  void refresh();
  void showItem(SidebarItem item);

  SceneContext context_;
  QListWidget *sidebar_ = nullptr;
  QStackedWidget *detail_ = nullptr;
  QLabel *health_ = nullptr;
  QFrame *toast_ = nullptr;
  QLabel *toastMessage_ = nullptr;
  std::map<SidebarItem, QWidget *> screens_;
};

} // namespace lv
