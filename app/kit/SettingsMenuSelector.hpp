// A compact drop-down of the settings panels: the current value on a field-like button, the choices in a menu.
#pragma once

#include <QStringList>
#include <QToolButton>

#include <functional>

namespace lv {

// The button never changes its value itself: choosing an entry calls `onSelect`, and the caller
// passes the new value back with setValue(). `title` names the choice for the screen reader only.
// The value shows as it is, also when it is not among the options.
class SettingsMenuSelector : public QToolButton {
  Q_OBJECT
public:
  SettingsMenuSelector(const QString &title, const QString &value, const QStringList &options,
                       std::function<void(const QString &)> onSelect, QWidget *parent = nullptr);

  void setValue(const QString &value);
  QString value() const { return text(); }
  // Rebuilds the menu: one plain entry per option, in order.
  void setOptions(const QStringList &options);
  const QStringList &options() const { return options_; }
  // What a click on the entry would do; an entry that is not an option does nothing. Of two
  // equal texts this is the first.
  void choose(const QString &option);
  // What a click on the entry at `index` would do; an index out of range does nothing.
  void chooseAt(qsizetype index);
  // For options whose texts may repeat: entries then report their position here instead of their text.
  void setIndexedSelect(std::function<void(qsizetype)> onSelectAt) { onSelectAt_ = std::move(onSelectAt); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QStringList options_;
  std::function<void(const QString &)> onSelect_;
  std::function<void(qsizetype)> onSelectAt_;
};

} // namespace lv
