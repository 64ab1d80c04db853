// A two-line section title: a small upper-case caption over a larger subtitle.
#pragma once

#include "app/kit/ShownText.hpp"

#include <QWidget>

class QLabel;

namespace lv {

class StageSectionTitle : public QWidget {
  Q_OBJECT
public:
  // A subtitle in the program's own words wraps; a user's name stays on one line, elided.
  StageSectionTitle(const QString &title, const QString &subtitle, QWidget *parent = nullptr,
                    ShownText subtitleKind = ShownText::ownWords);
  QLabel *titleLabel() const { return title_; }
  QLabel *subtitleLabel() const { return subtitle_; }
  void setSubtitle(const QString &subtitle);

private:
  QLabel *title_;
  QLabel *subtitle_;
};

} // namespace lv
