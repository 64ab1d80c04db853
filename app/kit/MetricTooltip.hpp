// Wraps any content and explains it in a tooltip while the pointer rests on it.
#pragma once

#include <QWidget>

namespace lv {

class MetricTooltip : public QWidget {
  Q_OBJECT
public:
  MetricTooltip(const QString &explanation, QWidget *content, QWidget *parent = nullptr);
  QWidget *content() const { return content_; }

private:
  QWidget *content_;
};

} // namespace lv
