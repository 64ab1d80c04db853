// Symbols and illustrations compiled into the app: tinted symbol pixmaps and SVG artwork.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace lv {

// Stroke weight of a symbol, like a font weight.
enum class SymbolWeight { light, regular, semibold };

// Registers the kit's compiled resources; safe to call any number of times.
void ensureKitResources();

// ":/icons/<file>.svg" for a symbol of the table; empty for a name the table lacks.
QString symbolResourcePath(const QString &systemName);
// A symbol drawn in one colour at `pixelSize` logical pixels. A name the table lacks gives a
// null pixmap and one warning in the log.
QPixmap symbolPixmap(const QString &systemName, int pixelSize, const QColor &color, SymbolWeight weight,
                     qreal devicePixelRatio);

// ":/Illustrations/<name>.svg".
QString illustrationResourcePath(const QString &name);
bool hasIllustration(const QString &name);

enum class IllustrationScaling {
  fit, // the whole picture inside the target, centred
  fill // the target covered, aspect kept, the overflow cropped by the caller's clip
};
// Draws a named illustration into `target`; a missing name draws nothing.
void paintIllustration(QPainter &painter, const QString &name, const QRectF &target, IllustrationScaling scaling,
                       qreal opacity = 1.0);

// A decorative symbol in a fixed square, hidden from the accessibility tree's names.
class SymbolView : public QWidget {
  Q_OBJECT
public:
  SymbolView(const QString &systemName, int pixelSize, const QColor &color, SymbolWeight weight,
             QWidget *parent = nullptr);
  void setColor(const QColor &color);
  const QColor &color() const { return color_; }
  const QString &systemName() const { return systemName_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString systemName_;
  int pixelSize_;
  QColor color_;
  SymbolWeight weight_;
};

// A decorative illustration fitted inside a fixed frame.
class IllustrationView : public QWidget {
  Q_OBJECT
public:
  IllustrationView(const QString &name, QSize frame, QWidget *parent = nullptr);
  const QString &name() const { return name_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString name_;
};

} // namespace lv
