// The research lab's form controls: titled pickers, one-line and growing text fields.
#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <functional>
#include <string>

class QBoxLayout;
class QComboBox;
class QLineEdit;

namespace lv {

// A multi-line field that grows with its text instead of scrolling.
class GrowingTextEdit final : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit GrowingTextEdit(const QString &title, QWidget *parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

private:
  void fitToText();
};

// A title and its picker in one row, added to `into`; the title is the picker's buddy and
// accessible name.
QComboBox *labPicker(const QString &title, QBoxLayout &into, QWidget *parent);
// A one-line field whose placeholder and accessible name are its title; `edited` gets each new text.
QLineEdit *labLineField(const QString &title, const std::string &initial, std::function<void(std::string)> edited,
                        QWidget *parent);
GrowingTextEdit *labGrowingField(const QString &title, const std::string &initial,
                                 std::function<void(std::string)> edited, QWidget *parent);
// Sets a field's text only when it differs, so a refresh never moves the cursor of a typing user.
void showLabText(QLineEdit &field, const std::string &text);
void showLabText(QPlainTextEdit &field, const std::string &text);
// Selects the item whose data is `value`, or the first one, without signalling a change.
void selectLabItem(QComboBox &picker, const QString &value);

} // namespace lv
