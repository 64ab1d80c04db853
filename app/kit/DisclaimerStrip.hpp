// The research disclaimer: a small badge and two lines of caution on an ember-tinted strip.
#pragma once

#include <QWidget>

namespace lv {

class LineLimitedLabel;

class DisclaimerStrip : public QWidget {
  Q_OBJECT
public:
  explicit DisclaimerStrip(QWidget *parent = nullptr);
  LineLimitedLabel *textLabel() const { return text_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  LineLimitedLabel *text_;
};

} // namespace lv
