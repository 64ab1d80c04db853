// A two-line section title: a small upper-case caption over a larger subtitle.
#pragma once

#include <QWidget>

class QLabel;

namespace lv {

class StageSectionTitle : public QWidget {
  Q_OBJECT
public:
  StageSectionTitle(const QString &title, const QString &subtitle, QWidget *parent = nullptr);
  QLabel *titleLabel() const { return title_; }
  QLabel *subtitleLabel() const { return subtitle_; }

private:
  QLabel *title_;
  QLabel *subtitle_;
};

} // namespace lv
