// A long read-only list of wrapped plain-text lines painted by one widget, so a notebook of
// thousands of entries costs no widget per line and a scroll step repaints only what shows.
#pragma once

#include <QFont>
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
  const QFont &fontOf(LabLineStyle style) const;
  void relayout();

  std::vector<LabLine> lines_;
  std::vector<int> tops_;    // top of each line's text, plus the total height at the end
  int laidOutWidth_ = -1;
  QFont bold_;
  QFont caption_;
};

} // namespace lv
