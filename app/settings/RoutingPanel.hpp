// The agent routing panel: each research agent's model and provider, edited in place in the research store.
#pragma once

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace lv {

class AppCoordinator;
class PremiumTextField;

// One row of three fields per element of the coordinator's agent overrides, identified by its place
// in the list. Every keystroke writes the changed row back; no rows are added or removed here.
class RoutingPanel : public QWidget {
  Q_OBJECT
public:
  explicit RoutingPanel(AppCoordinator &coordinator, QWidget *parent = nullptr);
  void refresh();

  struct Row {
    PremiumTextField *agent;
    PremiumTextField *model;
    PremiumTextField *provider;
  };
  const std::vector<Row> &rows() const { return rows_; }

private:
  void rebuildRows(std::size_t count);
  void edit(std::size_t index, int column, const QString &text);

  AppCoordinator &coordinator_;
  QVBoxLayout *rowsLayout_ = nullptr;
  std::vector<Row> rows_;
};

} // namespace lv
