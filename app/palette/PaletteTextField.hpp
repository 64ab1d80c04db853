// The palette's one-line search field: it edits the query and hands four keys to the palette.
#pragma once

#include <QLineEdit>

#include <functional>

namespace lv {

// Up, Down, Return (or Enter) and Escape are reported through the four actions and never acted on
// by the field itself, even when a window shortcut claims the same key; every other key edits as
// usual. Every edit is announced by textEdited. The field takes keyboard focus as soon as it is
// shown in a window.
class PaletteTextField final : public QLineEdit {
  Q_OBJECT
public:
  struct Actions {
    std::function<void()> onUp;
    std::function<void()> onDown;
    std::function<void()> onEnter;
    std::function<void()> onEscape;
  };

  explicit PaletteTextField(Actions actions, QWidget *parent = nullptr);

  // Shows `text` unless the field already shows it, so the caret stays where it is.
  void showText(const QString &text);

protected:
  bool event(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  // The action a key is handed to; null for keys the field edits with.
  const std::function<void()> *actionFor(int key) const;

  Actions actions_;
};

} // namespace lv
