// A quiet status box: a dot in the caller's tint beside a title and a subtitle of at most two lines.
#pragma once

#include "app/kit/ShownText.hpp"
#include "app/kit/SurfacePainter.hpp"

#include <QWidget>

class QLabel;

namespace lv {

class LineLimitedLabel;

// White at 0.03 edged in the tint at 0.28, corner radius 12.
SurfaceLook premiumStatusBannerLook(const QColor &tint);

// Padded 14 on every side and as wide as offered. The two texts are read as they are; the banner
// adds no label of its own and its dot is not read.
class PremiumStatusBanner : public QWidget {
  Q_OBJECT
public:
  PremiumStatusBanner(const QString &title, const QString &subtitle, const QColor &tint, QWidget *parent = nullptr,
                      ShownText kind = ShownText::ownWords);

  QString title() const;
  QString subtitle() const;
  const QColor &tint() const { return tint_; }
  QLabel *titleLabel() const { return title_; }
  // A new title, in the banner's kind (a name keeps its tooltip in step).
  void setTitle(const QString &title);
  LineLimitedLabel *subtitleLabel() const { return subtitle_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QColor tint_;
  QWidget *dot_;
  QLabel *title_;
  LineLimitedLabel *subtitle_;
};

} // namespace lv
