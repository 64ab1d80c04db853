// The sidebar column of the main window: the product header, six sections of rows and the footer card.
#pragma once

#include "core/settings/Sidebar.hpp"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <map>

namespace lv {

class SidebarFooterView;

inline constexpr int kSidebarMinimumWidth = 252;
inline constexpr int kSidebarIdealWidth = 282;
inline constexpr int kSidebarMaximumWidth = 328;

// One destination: its symbol and title in one line, truncated at the tail; the guide's purpose as tooltip.
class SidebarRow final : public QAbstractButton {
  Q_OBJECT
public:
  SidebarRow(SidebarItem item, QWidget *parent = nullptr);
  SidebarItem item() const { return item_; }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  // The focus ring shows only while the row holds focus the keyboard moved to it.
  bool showsFocusRing() const { return hasFocus() && keyboardFocus_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

private:
  SidebarItem item_;
  bool selected_ = false;
  bool hovered_ = false;
  bool keyboardFocus_ = false;
};

// Selection is not its own: a click reports the item through `onSelect`, and setSelected() marks the
// row the coordinator holds (focus on another row moves to it). Clicks between or below the rows
// select nothing.
class ShellSidebar final : public QWidget {
  Q_OBJECT
public:
  ShellSidebar(std::function<void(SidebarItem)> onSelect, SidebarFooterView *footer, QWidget *parent = nullptr);

  void setSelected(SidebarItem item);
  SidebarRow *row(SidebarItem item) const;
  SidebarFooterView *footer() const { return footer_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QWidget *buildHeader();
  QWidget *buildSections();

  std::function<void(SidebarItem)> onSelect_;
  SidebarFooterView *footer_;
  std::map<SidebarItem, SidebarRow *> rows_;
};

} // namespace lv
