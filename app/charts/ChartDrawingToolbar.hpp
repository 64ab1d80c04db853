// The panel above a price chart through which the user draws: the tool strip with its instruction
// line, and once drawings exist the style editor, the selection summary and the object tree.
#pragma once

#include "core/charts/ChartDrawingEdits.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QShortcut;

namespace lv {

class ChartDrawingObjectTree;
class ChartDrawingStyleEditor;
class DrawingActionButton;
class WallClock;

// The three pieces of state the embedding screen owns, read and written through these.
struct ChartDrawingBindings {
  std::function<std::vector<ChartDrawing>()> drawings;
  std::function<void(std::vector<ChartDrawing>)> setDrawings;
  std::function<std::optional<ChartDrawingKind>()> tool;
  std::function<void(std::optional<ChartDrawingKind>)> setTool;
  std::function<std::optional<ChartAnchor>()> draft;
  std::function<void(std::optional<ChartAnchor>)> setDraft;

  // Bound to variables that outlive the toolbar.
  static ChartDrawingBindings to(std::vector<ChartDrawing> &drawings, std::optional<ChartDrawingKind> &tool,
                                 std::optional<ChartAnchor> &draft);
};

class ChartDrawingToolbar : public QWidget {
  Q_OBJECT
public:
  // While a tool is armed, Escape anywhere in `parent` (the chart's column or pane; the toolbar when
  // none) disarms it.
  ChartDrawingToolbar(ChartDrawingBindings bindings, const WallClock &clock, QWidget *parent = nullptr);
  ~ChartDrawingToolbar() override;

  // The chart surface's click: see ChartDrawingEdits::click. Throws NativeStrategyError for an
  // invalid drawing, leaving the three in-out values as they were.
  static void click(const ChartAnchor &anchor, std::optional<ChartDrawingKind> &tool, std::optional<ChartAnchor> &draft,
                    std::vector<ChartDrawing> &drawings, const std::optional<std::string> &symbol,
                    const WallClock &clock);
  // The same through this toolbar's bindings; the toolbar shows the outcome. Throws as above.
  void click(const ChartAnchor &anchor, const std::optional<std::string> &symbol);

  // Shows the bound state again; the owner calls it after changing that state itself.
  void refresh();

  const std::string &selected() const { return selected_; }
  const ChartDrawingStyle &style() const { return style_; }
  const std::optional<std::string> &errorMessage() const { return errorMessage_; }
  // The instruction line's text.
  QString instruction() const;
  ChartDrawingStyleEditor *editor() const { return editor_; }
  ChartDrawingObjectTree *objectTree() const { return tree_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  void pressTool(ChartDrawingKind kind);
  void cancelDrawing();
  // Sets the selection; an existing drawing's id loads the editor from it and clears the error line.
  void select(const std::string &id);
  void loadEditor(const std::string &id);
  void applyStyle();
  void duplicateSelected();
  void deleteSelected();
  // Writes the changed list back through the binding and shows it.
  void edit(const std::function<void(std::vector<ChartDrawing> &)> &change);

  ChartDrawingBindings bindings_;
  const WallClock &clock_;
  std::string selected_;
  ChartDrawingStyle style_;
  std::optional<std::string> errorMessage_;

  std::vector<QWidget *> toolButtons_;
  DrawingActionButton *cancelButton_;
  QPointer<QShortcut> escape_;
  QLabel *instruction_;
  QWidget *divider_;
  ChartDrawingStyleEditor *editor_;
  QWidget *summary_;
  QLabel *summaryPurposeGlyph_;
  QLabel *summaryPurpose_;
  QLabel *summaryEvidence_;
  QWidget *summaryLocked_;
  ChartDrawingObjectTree *tree_;
  QWidget *errorLine_;
  QLabel *errorText_;
};

} // namespace lv
