// A form row: an upper-case caption over any control and an optional hint line under it.
#pragma once

#include "app/kit/Motion.hpp"

#include <QWidget>

#include <optional>

class QLabel;

namespace lv {

// True when a hint line is drawn: present and not the empty text (a blank still counts).
bool showsHint(const std::optional<QString> &hint);

class PremiumField : public QWidget {
  Q_OBJECT
public:
  PremiumField(const QString &label, const std::optional<QString> &hint, QWidget *content, QWidget *parent = nullptr);
  QLabel *caption() const { return caption_; }
  // Null when no hint line is drawn.
  QLabel *hintLabel() const { return hint_; }
  QWidget *content() const { return content_; }
  // Why the store refused what the field holds, in the danger colour under the field (and its hint),
  // whole and wrapped; an empty text takes the line away.
  void setRefusal(const QString &text);
  // Null until a refusal was first set.
  QLabel *refusalLabel() const { return refusal_; }

private:
  QLabel *caption_;
  QLabel *hint_ = nullptr;
  QLabel *refusal_ = nullptr;
  QWidget *content_;
};

// The well by focus: white at 0.08 / 0.1 fill, white at 0.14 / ocean at 0.7 outline of width
// 1 / 1.5, leading symbol muted / ember; `cornerRadius` 8 for one-line fields, 12 for the editor.
SurfaceLook fieldWellLook(bool focused, qreal cornerRadius);

inline constexpr int kFieldFocusMs = 150;

// The dark rounded well behind an entry; eases between its two looks as focus comes and goes.
class FieldWell : public QWidget {
  Q_OBJECT
public:
  FieldWell(qreal cornerRadius, QWidget *parent = nullptr);
  void setFocused(bool focused);
  bool isFocused() const { return focused_; }
  const SurfaceLook &look() const { return animator_.current(); }
  LookAnimator &animator() { return animator_; }

signals:
  void lookChanged();

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  qreal cornerRadius_;
  bool focused_ = false;
  LookAnimator animator_;
};

} // namespace lv
