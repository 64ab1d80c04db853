// A tinted two-line banner (title over message) for graph issues and validation output.
#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace lv {

class StrategyStatusBanner : public QWidget {
  Q_OBJECT
public:
  StrategyStatusBanner(const QString &title, const QString &message, const QColor &tint, QWidget *parent = nullptr);
  QString title() const;
  QString message() const;
  QColor tint() const { return tint_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QLabel *title_;
  QLabel *message_;
  QColor tint_;
};

} // namespace lv
