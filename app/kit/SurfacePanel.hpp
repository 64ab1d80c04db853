// The five surfaces a block sits on: glass panel, elevated glass panel, hero, data panel and inset table.
#pragma once

#include "app/kit/AppAppearance.hpp"
#include "app/kit/SurfacePainter.hpp"

#include <QMargins>
#include <QWidget>

#include <optional>

namespace lv {

enum class SurfaceKind { glassPanel, glassPanelElevated, heroSurface, dataPanel, insetTablePanel };

struct SurfaceStyle {
  qreal padding = 0; // comfortable figure; compact is 0.78 of it
  qreal cornerRadius = 0;
  QColor fill;
  QColor stroke;
  std::optional<Elevation> shadow;
};

SurfaceStyle surfaceStyle(SurfaceKind kind);
// The exact padding of a surface under a density (24 / 18.72, 16 / 12.48, 12 / 9.36).
qreal surfacePadding(SurfaceKind kind, AppDensity density);

// Whole-pixel margins for a fractional padding: the leading and top edges take the floor and the
// trailing and bottom edges the rest, so each pair adds up to twice the padding, rounded.
QMargins paddingMargins(qreal padding);

// Pads its one content widget by the surface's padding under the current density (re-padding
// at once when the density changes) and paints the filled, outlined, shadowed shape behind it.
class SurfacePanel : public QWidget {
  Q_OBJECT
public:
  SurfacePanel(SurfaceKind kind, QWidget *content = nullptr, QWidget *parent = nullptr);
  // The hero surface with an image of the "Illustrations" resources behind its content.
  SurfacePanel(QWidget *content, std::optional<QString> illustration, QWidget *parent = nullptr);

  SurfaceKind kind() const { return kind_; }
  const std::optional<QString> &illustration() const { return illustration_; }
  QWidget *content() const { return content_; }
  void setContent(QWidget *content);
  // The padding in force, before rounding to whole pixels.
  qreal padding() const { return padding_; }

protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void applyDensity();

  SurfaceKind kind_;
  std::optional<QString> illustration_;
  QWidget *content_ = nullptr;
  qreal padding_ = 0;
};

// Shorthands that wrap `content` in a surface.
SurfacePanel *glassPanel(QWidget *content);
SurfacePanel *glassPanelElevated(QWidget *content);
SurfacePanel *dataPanel(QWidget *content);
SurfacePanel *insetTablePanel(QWidget *content);
SurfacePanel *heroSurface(QWidget *content, std::optional<QString> illustration = std::nullopt);

} // namespace lv
