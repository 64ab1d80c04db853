// The status card pinned to the foot of the sidebar: runtime and benchmark, the basket, Quick Actions.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;

namespace lv {

class PremiumButton;
class ResearchStore;
class SymbolView;

// One status line: a tinted symbol beside a title and a subtitle, on a faint card edged in the tint.
class SidebarFooterRow final : public QWidget {
  Q_OBJECT
public:
  SidebarFooterRow(const QString &icon, const QString &title, const QString &subtitle, const QColor &tint,
                   QWidget *parent = nullptr);
  void setTexts(const QString &title, const QString &subtitle);
  QString title() const;
  QString subtitle() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QColor tint_;
  QLabel *title_;
  QLabel *subtitle_;
};

// Holds no state: it re-reads the research store on every change it announces.
class SidebarFooterView final : public QWidget {
  Q_OBJECT
public:
  // `onCommandPalette` runs when Quick Actions is pressed.
  SidebarFooterView(ResearchStore &researchStore, std::function<void()> onCommandPalette, QWidget *parent = nullptr);

  SidebarFooterRow *runtimeRow() const { return runtime_; }
  SidebarFooterRow *basketRow() const { return basket_; }
  PremiumButton *quickActionsButton() const { return quickActions_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  void refresh();

  ResearchStore &researchStore_;
  SidebarFooterRow *runtime_;
  SidebarFooterRow *basket_;
  PremiumButton *quickActions_;
};

} // namespace lv
