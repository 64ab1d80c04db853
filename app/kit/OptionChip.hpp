// A card for one option of a choice: a title, an optional second line and the caller's selected tint.
#pragma once

#include "app/kit/SelectableButton.hpp"
#include "app/kit/SurfacePainter.hpp"

#include <QAbstractButton>

#include <optional>

class QLabel;

namespace lv {

class LineLimitedLabel;

// Selected: tint at 0.18 over the tint at 0.95; otherwise white at 0.06 over white at 0.08.
SurfaceLook optionChipLook(bool selected, const QColor &tint);

// The chip is the option's button: a click emits clicked() and the caller decides which option is
// selected. No hover look and no animation. Read as one button named by its two texts.
class OptionChip : public SelectableButton {
  Q_OBJECT
public:
  OptionChip(const QString &title, const std::optional<QString> &subtitle, bool isSelected, const QColor &tint,
             QWidget *parent = nullptr);

  const QColor &tint() const { return tint_; }
  QLabel *titleLabel() const { return title_; }
  // Null when the subtitle is absent or empty.
  LineLimitedLabel *subtitleLabel() const { return subtitle_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;


protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QColor tint_;
  QLabel *title_;
  LineLimitedLabel *subtitle_ = nullptr;
};

} // namespace lv
