// Text pieces of the kit: plain labels in a token font and colour, line-limited and shrink-to-fit lines.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

#include <optional>
#include <string>
#include <string_view>

namespace lv {

// A tooltip that shows `text` verbatim: text that Qt would read as markup is escaped first.
QString plainToolTip(const QString &text);

// Text for a button, check box, group box, tab, menu or action that carries no shortcut: each
// "&" is doubled, so Qt shows it instead of reading it as a mnemonic marker.
QString mnemonicSafe(const QString &text);
QString mnemonicSafe(std::string_view text);

// A label that keeps its height at the last few widths it was asked for, while the text, font,
// wrapping, margins and alignment stay as they were: a page's layout pass asks every wrapping label
// for its height many times over, at a few widths, and each answer lays the text out afresh.
class PlainLabel : public QLabel {
  Q_OBJECT
public:
  explicit PlainLabel(QWidget *parent = nullptr) : QLabel(parent) {}
  explicit PlainLabel(const QString &text, QWidget *parent = nullptr) : QLabel(text, parent) {}
  int heightForWidth(int width) const override;
  // How many heights were laid out rather than remembered, since construction.
  int heightLayouts() const { return layouts_; }

protected:
  void changeEvent(QEvent *event) override;
  // The height at `width`, laid out afresh; heightForWidth keeps its answers. A subclass that
  // measures its own way does it here, from no more than what the kept answers depend on.
  virtual int measuredHeight(int width) const { return QLabel::heightForWidth(width); }

private:
  // What the height depends on besides the width.
  struct Shape {
    QString text;
    QFont font;
    bool wordWrap = false;
    int margin = 0;
    int indent = 0;
    QMargins contents;
    Qt::Alignment alignment;
    Qt::TextFormat format = Qt::PlainText;
    bool operator==(const Shape &) const = default;
  };
  Shape shape() const;

  static constexpr int kKeptWidths = 8;
  mutable Shape shape_;
  mutable int widths_[kKeptWidths] = {};
  mutable int heights_[kKeptWidths] = {};
  mutable int kept_ = 0;
  mutable int next_ = 0;
  mutable int layouts_ = 0;
};

// A label that shows `text` verbatim (never as markup) in `font` and `color`.
QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
void styleLabel(QLabel *label, const QFont &font, const QColor &color);
// The font with letter spacing (tracking) added, in logical pixels.
QFont tracked(QFont font, qreal tracking);

// The lines `text` is drawn in at `width`: wrapped at word boundaries (anywhere in a word too
// long for a line) and broken at each line feed; with `maxLines` above 0, the last line holds
// the rest of the text on one line, elided.
QStringList wrappedLines(const QString &text, const QFont &font, qreal width, int maxLines);

// A wrapping label that shows at most `maxLines` lines, the last one elided when the text runs longer.
class LineLimitedLabel : public PlainLabel {
  Q_OBJECT
public:
  LineLimitedLabel(const QString &text, int maxLines, QWidget *parent = nullptr);
  int maxLines() const { return maxLines_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The lines as drawn at the current size: as many as fit (at most `maxLines`), the last one
  // elided when the text runs longer.
  QStringList shownLines() const;

protected:
  int measuredHeight(int width) const override;
  void paintEvent(QPaintEvent *event) override;

private:
  int maxLines_;
};

// How a single line fits its width: the scale it is drawn at and whether it is cut short.
struct LineFit {
  qreal scale = 1;
  bool elided = false;
  bool operator==(const LineFit &) const = default;
};

// Shrinks a line of natural width `natural` to fit `available`, never below `minimumScale`;
// when even that is too wide the line is elided at that scale.
LineFit fitLine(qreal natural, qreal available, qreal minimumScale);

// A one-line label that first shrinks (down to a minimum scale) and then elides to fit its width.
class FittingLabel : public QLabel {
  Q_OBJECT
public:
  FittingLabel(const QString &text, qreal minimumScale, QWidget *parent = nullptr);
  LineFit fit() const;
  // The text as drawn at the current width (elided when it does not fit).
  QString shownText() const;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  qreal minimumScale_;
};

// A one-line label for a name the user gave: drawn whole when it fits, else elided at the tail,
// with the whole name (escaped) in its tooltip either way. It asks for no width of its own, so a
// long name never widens what holds it.
class NameLabel : public FittingLabel {
  Q_OBJECT
public:
  NameLabel(const QString &name, const QFont &font, const QColor &color, QWidget *parent = nullptr);
  void setName(const QString &name);
};

// Shows `text` in a label made by either kind: a name label elides it as a name, any other takes it as is.
void setShownText(QLabel &label, const QString &text);
// A line shown only while there is something to say; its text is set only when it changes.
void showNotice(QLabel &label, const std::optional<std::string> &text);

} // namespace lv
