// The research lab: the decision notebook, the selection lab and the price-brief desk as three tabs.
#pragma once

#include <QWidget>

class QTabWidget;

namespace lv {

class AppCoordinator;
class ResearchNotebookView;

class ResearchLabView final : public QWidget {
  Q_OBJECT
public:
  explicit ResearchLabView(AppCoordinator &coordinator, QWidget *parent = nullptr);

  QTabWidget *tabs() const { return tabs_; }
  ResearchNotebookView *notebook() const { return notebook_; }

private:
  QTabWidget *tabs_ = nullptr;
  ResearchNotebookView *notebook_ = nullptr;
};

} // namespace lv
