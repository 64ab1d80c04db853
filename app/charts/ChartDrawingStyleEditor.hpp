// The drawing toolbar's style editor: the annotation picker, the style controls of the selected
// drawing and its five actions, in one row when that fits and in two rows otherwise, each of which
// wraps on in a narrow chart pane.
#pragma once

#include "core/charts/ChartDrawingEdits.hpp"

#include <QWidget>

#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace lv {

class DrawingActionButton;
class WrappingRowLayout;

// Shows what the toolbar hands it and reports the user's edits; changes nothing on its own.
class ChartDrawingStyleEditor : public QWidget {
  Q_OBJECT
public:
  explicit ChartDrawingStyleEditor(QWidget *parent = nullptr);

  // The picker's items, its current item, the working copy and the action buttons' states. The
  // controls are enabled exactly while `selected` is not empty.
  void present(const std::vector<ChartDrawing> &drawings, const std::string &selected, const ChartDrawingStyle &style);

  // The width the one-row form needs; narrower, the two-row form is shown.
  int oneRowWidth() const;
  bool isOneRow() const { return oneRow_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

signals:
  void selectionPicked(const std::string &id);
  void styleEdited(const lv::ChartDrawingStyle &style);
  void applyPressed();
  void lockPressed();
  void visibilityPressed();
  void duplicatePressed();
  void deletePressed();

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void arrange(bool oneRow);
  ChartDrawingStyle editedStyle() const;
  void emitStyle();

  QWidget *annotationPicker_;
  QWidget *purposePicker_;
  QWidget *scopePicker_;
  QComboBox *annotationBox_;
  QComboBox *purposeBox_;
  QComboBox *scopeBox_;
  QLineEdit *labelField_;
  QComboBox *colorBox_;
  QSpinBox *widthStepper_;
  QWidget *actions_;
  DrawingActionButton *applyButton_;
  DrawingActionButton *lockButton_;
  DrawingActionButton *visibilityButton_;
  DrawingActionButton *duplicateButton_;
  DrawingActionButton *deleteButton_;
  WrappingRowLayout *firstRow_;
  WrappingRowLayout *secondRow_;
  // A colour outside the four named ones, kept until the user picks one of them.
  std::string unlistedColor_;
  bool oneRow_ = false;
  bool arranged_ = false;
};

} // namespace lv
