// The content of a "market-workspace" window: a grid of chart panes with the workspace's toolbar, kept
// in step between its panes and, through the link hub, with the windows of its link group.
#pragma once

#include "app/marketworkspace/MarketWorkspaceServices.hpp"
#include "app/marketworkspace/MarketWorkspacePane.hpp"
#include "app/marketworkspace/WorkspaceLinkHub.hpp"
#include "core/workspace/MarketWorkspaceConfiguration.hpp"

#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace lv {

// Starts with a new default workspace that is in no archive and a window id of its own; reads the
// saved list when first shown. Archive calls run off the GUI thread and their results are dropped
// once the window is gone. Failures of saving, loading, exporting and importing go to the red line.
class MarketWorkspaceView final : public QWidget {
  Q_OBJECT

public:
  MarketWorkspaceView(WorkspaceLinkHub &hub, MarketWorkspaceServices services, QWidget *parent = nullptr);
  ~MarketWorkspaceView() override;

  const MarketWorkspaceConfiguration &configuration() const { return config_; }
  const std::vector<MarketWorkspaceConfiguration> &saved() const { return saved_; }
  const std::optional<ChartSyncEvent> &event() const { return event_; }
  const std::optional<std::string> &error() const { return error_; }
  const std::string &windowID() const { return windowID_; }
  // The link group as compared: trimmed and upper-cased; empty means unlinked.
  std::string group() const;
  const std::vector<MarketWorkspacePane *> &panes() const { return panes_; }

  // Keeps the first `count` panes or appends new ones (AAPL, MSFT, NVDA, GOOGL, AMZN, SPY by position).
  void grid(int columns, int count);
  void persist();
  void reload();
  void exportWorkspace();
  void importWorkspace();
  void loadSelected();
  void duplicate();

protected:
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QWidget *buildFirstRow();
  QWidget *buildSecondRow();
  // Puts `workspace` in place of the whole workspace; the panes' reports of the change are dropped.
  void replaceConfiguration(MarketWorkspaceConfiguration workspace);
  void readImportedWorkspace(std::filesystem::path path);
  // Brings the pane widgets in line with config_.panes and tells each pane its record changed.
  void syncPanes();
  void notifyPanes();
  void layoutPanes();
  void renderToolbar();
  void renderSaved();
  void setError(std::optional<std::string> error);

  void paneEvent(const ChartSyncEvent &event);
  void paneSymbol(const std::string &ticker);
  void paneInterval(const std::string &interval);
  void paneDrawings(std::size_t index, const std::vector<ChartDrawing> &previous, const std::vector<ChartDrawing> &updated,
                    PaneDrawingChange origin);
  void linkMessage(const WorkspaceLinkMessage &message);
  void publish(WorkspaceLinkMessage message);
  void setEveryPane(const std::function<void(MarketPaneConfiguration &)> &change);

  WorkspaceLinkHub &hub_;
  MarketWorkspaceServices services_;
  MarketWorkspaceConfiguration config_;
  std::vector<MarketWorkspaceConfiguration> saved_;
  std::string selected_;
  std::optional<ChartSyncEvent> event_;
  std::optional<std::string> error_;
  bool dense_ = false;
  std::string windowID_;
  bool replacing_ = false;
  bool appeared_ = false;

  std::vector<MarketWorkspacePane *> panes_;
  QVBoxLayout *outer_ = nullptr;
  QLineEdit *nameField_ = nullptr;
  QToolButton *gridMenu_ = nullptr;
  QCheckBox *tickerSwitch_ = nullptr;
  QCheckBox *intervalSwitch_ = nullptr;
  QCheckBox *timeSwitch_ = nullptr;
  QCheckBox *crosshairSwitch_ = nullptr;
  QCheckBox *compactSwitch_ = nullptr;
  QPushButton *newWindowButton_ = nullptr;
  QComboBox *savedPicker_ = nullptr;
  QPushButton *loadButton_ = nullptr;
  QPushButton *saveButton_ = nullptr;
  QPushButton *duplicateButton_ = nullptr;
  QPushButton *exportButton_ = nullptr;
  QPushButton *importButton_ = nullptr;
  QLineEdit *linkField_ = nullptr;
  QLabel *errorLine_ = nullptr;
  QLabel *savedLine_ = nullptr;
  QScrollArea *gridArea_ = nullptr;
  QWidget *gridHolder_ = nullptr;
  QGridLayout *gridLayout_ = nullptr;
};

} // namespace lv
