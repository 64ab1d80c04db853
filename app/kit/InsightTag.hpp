// A small tag of monospaced text in the caller's tint, solid or outlined, with an optional leading symbol.
#pragma once

#include "app/kit/SurfacePainter.hpp"

#include <QLabel>

#include <optional>

namespace lv {

enum class TagStyle { solid, outline };

// Solid: text in the tint over a wash at 0.16, no visible outline. Outline: text at 0.85 of the
// tint, no wash, an outline at 0.4. Corner radius 6.
SurfaceLook insightTagLook(TagStyle style, const QColor &tint);
QColor insightTagForeground(TagStyle style, const QColor &tint);

// 11-point medium monospaced text tracked 0.6, padded 8 × 4. Read as static text under
// `semanticLabel` when given, else its visible text; the symbol is never read.
class InsightTag : public QLabel {
  Q_OBJECT
public:
  InsightTag(const QString &text, const QColor &tint, const std::optional<QString> &semanticLabel, TagStyle style,
             const std::optional<QString> &systemImage = std::nullopt, QWidget *parent = nullptr);
  InsightTag(const QString &text, const QColor &tint, TagStyle style = TagStyle::solid, QWidget *parent = nullptr);

  // Keeps the spoken label in step when it follows the visible text.
  void setText(const QString &text);
  void setTint(const QColor &tint);
  TagStyle style() const { return style_; }
  const QColor &tint() const { return tint_; }
  const std::optional<QString> &semanticLabel() const { return semanticLabel_; }
  const std::optional<QString> &systemImage() const { return systemImage_; }

  // For a tag that shows a name the user gave: it may then be laid out narrower than its text,
  // which is elided at the tail, with the whole text (escaped) in its tooltip.
  void setElidesText(bool elides);
  bool elidesText() const { return elides_; }
  // The text as drawn at the current width.
  QString shownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  qreal textRoom() const;

  bool elides_ = false;
  QColor tint_;
  std::optional<QString> semanticLabel_;
  TagStyle style_;
  std::optional<QString> systemImage_;
};

} // namespace lv
