// The labelled drop-down of the Charts screen: a caption over a face that shows the caller's value
// and a menu of the caller's options.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QToolButton;

namespace lv {

class PremiumField;

// Keeps no selection: the face shows whatever value the caller last gave, listed or not, and
// picking any option (the shown one too) calls `onSelect` with it. Each menu entry's objectName
// is its option text.
class ChartMenuField : public QWidget {
  Q_OBJECT
public:
  ChartMenuField(const QString &title, const QString &value, const QStringList &options,
                 std::function<void(const QString &)> onSelect, QWidget *parent = nullptr);

  // Rebuilds the entries only when the options differ.
  void setOptions(const QStringList &options);
  void setValue(const QString &value);
  QString value() const;
  const QStringList &options() const { return options_; }
  QMenu *menu() const { return menu_; }
  QToolButton *face() const { return face_; }

private:
  QStringList options_;
  std::function<void(const QString &)> onSelect_;
  QToolButton *face_;
  QLabel *valueText_;
  QMenu *menu_;
};

} // namespace lv
