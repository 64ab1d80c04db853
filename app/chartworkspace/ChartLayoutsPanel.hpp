// The named layouts of the tools column: the "Layout Name" field, "Save Layout" and the list of
// saved layouts with their load and delete buttons.
#pragma once

#include "core/charts/ChartLayout.hpp"

#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class PremiumButton;
class PremiumTextField;
struct ChartViewState;

// Saving captures the chart under the trimmed name; loading applies a layout and reloads the
// chart in a coordinator task (the "Loaded" toast comes at once); deleting removes every layout
// of the name. A failed write keeps the change for the session and says so in an error toast.
class ChartLayoutsPanel final : public QWidget {
  Q_OBJECT
public:
  ChartLayoutsPanel(AppCoordinator &coordinator, ChartViewState &state, QWidget *parent = nullptr);
  void refresh();
  void save();
  void load(const ChartLayout &layout);
  void remove(const std::string &name);

  PremiumTextField *nameField() const { return name_; }
  PremiumButton *saveButton() const { return saveButton_; }
  QWidget *savedList() const { return list_; }
  const std::vector<QWidget *> &rows() const { return rows_; }

private:
  // A save over a layout of the same name replaces it: Return then leaves Save alone.
  void holdSaveOverSameName();
  void rebuildRows(const std::vector<ChartLayout> &layouts);

  AppCoordinator &coordinator_;
  ChartViewState &state_;
  PremiumTextField *name_;
  PremiumButton *saveButton_;
  QWidget *list_;
  QVBoxLayout *rowStack_;
  std::vector<QWidget *> rows_;
  std::vector<ChartLayout> shown_;
  bool built_ = false;
};

} // namespace lv
