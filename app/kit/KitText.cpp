// Text pieces of the kit: plain labels in a token font and colour, line-limited and shrink-to-fit lines.
#include "app/kit/KitText.hpp"

#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace lv {

QString plainToolTip(const QString &text) {
  if (!Qt::mightBeRichText(text))
    return text;
  return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

QString mnemonicSafe(const QString &text) {
  QString escaped = text;
  return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString mnemonicSafe(std::string_view text) {
  return mnemonicSafe(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

QStringList wrappedLines(const QString &text, const QFont &font, qreal width, int maxLines) {
  // A layout wraps but never breaks at a line feed; a line separator it does break at.
  QString laidOut = text;
  laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QStringList lines;
  QTextLayout layout(laidOut, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid())
      break;
    line.setLineWidth(width);
    if (maxLines > 0 && lines.size() == maxLines - 1) {
      const QString rest = text.mid(line.textStart()).simplified();
      lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
      break;
    }
    QString shown = laidOut.mid(line.textStart(), line.textLength());
    if (shown.endsWith(QChar::LineSeparator))
      shown.chop(1);
    lines.append(shown);
  }
  layout.endLayout();
  return lines;
}

void styleLabel(QLabel *label, const QFont &font, const QColor &color) {
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  label->setPalette(palette);
}

PlainLabel::Shape PlainLabel::shape() const {
  return {text(), font(), wordWrap(), margin(), indent(), contentsMargins(), alignment(), textFormat()};
}

int PlainLabel::heightForWidth(int width) const {
  // Rich text, pixmaps and movies are measured as Qt measures them, every time.
  if (textFormat() != Qt::PlainText || !pixmap().isNull() || movie())
    return measuredHeight(width);
  Shape now = shape();
  if (!(now == shape_)) {
    shape_ = std::move(now);
    kept_ = 0;
    next_ = 0;
  }
  for (int index = 0; index < kept_; ++index) {
    if (widths_[index] == width)
      return heights_[index];
  }
  const int height = measuredHeight(width);
  ++layouts_;
  widths_[next_] = width;
  heights_[next_] = height;
  next_ = (next_ + 1) % kKeptWidths;
  kept_ = std::min(kept_ + 1, kKeptWidths);
  return height;
}

void PlainLabel::changeEvent(QEvent *event) {
  // A new style, screen or inherited font may measure the same text differently.
  kept_ = 0;
  next_ = 0;
  QLabel::changeEvent(event);
}

QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
  auto *label = new PlainLabel(parent);
  styleLabel(label, font, color);
  label->setText(text);
  return label;
}

QFont tracked(QFont font, qreal tracking) {
  font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
  return font;
}

LineLimitedLabel::LineLimitedLabel(const QString &text, int maxLines, QWidget *parent)
    : PlainLabel(parent), maxLines_(maxLines) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setText(text);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int LineLimitedLabel::measuredHeight(int width) const {
  int natural = PlainLabel::measuredHeight(width);
  const QFontMetrics metrics(font());
  if (!text().isEmpty()) {
    // Qt may fit a line in a width in which the lines drawn here wrap: the height holds those.
    const QMargins margins = contentsMargins();
    const auto drawn = static_cast<int>(
        wrappedLines(text(), font(), width - margins.left() - margins.right(), maxLines_).size());
    natural = std::max(natural, drawn * metrics.lineSpacing() - metrics.leading() + margins.top() + margins.bottom());
  }
  if (maxLines_ <= 0)
    return natural;
  const int limit = metrics.lineSpacing() * maxLines_;
  return std::min(natural, limit);
}

QSize LineLimitedLabel::sizeHint() const {
  const QSize natural = QLabel::sizeHint();
  return {natural.width(), heightForWidth(natural.width())};
}

QSize LineLimitedLabel::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.averageCharWidth() * 8, metrics.lineSpacing()};
}

QStringList LineLimitedLabel::shownLines() const {
  const QRect area = contentsRect();
  // Squeezed below its lines, the label shows the lines that fit, the last one elided. Counted in
  // the whole-pixel metrics its height is given in, with no leading under the last line.
  const QFontMetrics whole(font());
  const int fitting = std::max(1, (area.height() + whole.leading()) / whole.lineSpacing());
  return wrappedLines(text(), font(), area.width(), maxLines_ > 0 ? std::min(maxLines_, fitting) : fitting);
}

void LineLimitedLabel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::WindowText));
  const QRect area = contentsRect();
  const QFontMetricsF metrics(font());
  const QStringList lines = shownLines();
  qreal y = area.top() + metrics.ascent();
  for (const QString &line : lines) {
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    const qreal lineWidth = metrics.horizontalAdvance(line.trimmed());
    qreal x = area.left();
    if (horizontal & Qt::AlignHCenter)
      x += (area.width() - lineWidth) / 2;
    else if (horizontal & Qt::AlignRight)
      x += area.width() - lineWidth;
    painter.drawText(QPointF(x, y), line.trimmed());
    y += metrics.lineSpacing();
  }
}

LineFit fitLine(qreal natural, qreal available, qreal minimumScale) {
  if (natural <= available || natural <= 0)
    return {1, false};
  const qreal scale = std::max(minimumScale, available / natural);
  return {scale, natural * scale > available + 0.01};
}

FittingLabel::FittingLabel(const QString &text, qreal minimumScale, QWidget *parent)
    : QLabel(parent), minimumScale_(minimumScale) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setText(text);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

LineFit FittingLabel::fit() const {
  const QFontMetricsF metrics(font());
  return fitLine(metrics.horizontalAdvance(text()), contentsRect().width(), minimumScale_);
}

QString FittingLabel::shownText() const {
  const LineFit current = fit();
  if (!current.elided)
    return text();
  const QFontMetricsF metrics(font());
  return metrics.elidedText(text(), Qt::ElideRight, contentsRect().width() / current.scale);
}

QSize FittingLabel::minimumSizeHint() const { return {0, QLabel::sizeHint().height()}; }

void FittingLabel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::WindowText));
  const QRectF area = contentsRect();
  const LineFit current = fit();
  const QFontMetricsF metrics(font());
  const qreal baseline = area.top() + (area.height() - metrics.height() * current.scale) / 2 + metrics.ascent() * current.scale;
  painter.translate(area.left(), baseline);
  painter.scale(current.scale, current.scale);
  painter.drawText(QPointF(0, 0), shownText());
}

NameLabel::NameLabel(const QString &name, const QFont &font, const QColor &color, QWidget *parent)
    : FittingLabel(QString(), 1, parent) {
  styleLabel(this, font, color);
  // Whole when there is room, elided when there is not.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setName(name);
}

void NameLabel::setName(const QString &name) {
  setText(name);
  setToolTip(name.isEmpty() ? QString() : plainToolTip(name));
}

void setShownText(QLabel &label, const QString &text) {
  if (auto *name = qobject_cast<NameLabel *>(&label))
    name->setName(text);
  else
    label.setText(text);
}

void showNotice(QLabel &label, const std::optional<std::string> &text) {
  const QString shown = text ? QString::fromStdString(*text) : QString();
  if (label.text() != shown)
    label.setText(shown);
  label.setVisible(text.has_value());
}

} // namespace lv
