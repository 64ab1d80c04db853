// A long read-only list of wrapped plain-text lines painted by one widget, so a notebook of
// thousands of entries costs no widget per line and a scroll step repaints only what shows.
#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <QWidget>

#include <vector>

namespace lv {

enum class LabLineStyle { bold, body, caption };

struct LabLine {
  QString text;
  LabLineStyle style = LabLineStyle::body;
  int gapBefore = 0; // extra space above the line, in pixels
};

class LabLineList final : public QWidget {
  Q_OBJECT
public:
  explicit LabLineList(QWidget *parent = nullptr);

  // Replaces every line; the height follows the wrapped lines at the current width.
  void setLines(std::vector<LabLine> lines);
  const std::vector<LabLine> &lines() const { return lines_; }
  // The texts in order, as a reader would see them.
  QStringList texts() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  // A text's measurements in one style, kept across setLines: a reload lists mostly the same
  // texts again, and shaping them is the bulk of a rebuild.
  struct Measure {
    int advance = 0;
    int wrappedWidth = -1; // the width `wrappedHeight` was taken at
    int wrappedHeight = 0;
  };

  const QFont &fontOf(LabLineStyle style) const;
  int heightOf(const LabLine &line, int width);
  void relayout();

  std::vector<LabLine> lines_;
  std::vector<int> tops_;    // top of each line's text, plus the total height at the end
  int laidOutWidth_ = -1;
  QFont bold_;
  QFont caption_;
  QHash<QString, Measure> measures_[3];
};

} // namespace lv
