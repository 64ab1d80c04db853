// Form controls of the research lab, shared by the decision, agent and factor panels.
#include "app/researchlab/LabForm.hpp"

#include <QBoxLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace lv {

// These helpers build the lab's input controls and keep them in step with strings held elsewhere.
// User edits go out through an `edited` callback, while showLabText() and selectLabItem() bring
// stored values in with the control's signals blocked, so a refresh is not reported as an edit.
// The growing field turns off its vertical scroll bar and sets a fixed height from its row count
// whenever the document's contents change.
GrowingTextEdit::GrowingTextEdit(const QString &title, QWidget *parent) : QPlainTextEdit(parent) {
  setPlaceholderText(title);
  setAccessibleName(title);
  setTabChangesFocus(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(document(), &QTextDocument::contentsChanged, this, &GrowingTextEdit::fitToText);
  fitToText();
}

// Both hints report the current height, which fitToText() has fixed, so a layout does not ask for
// the base class's default height.
QSize GrowingTextEdit::sizeHint() const { return {QPlainTextEdit::sizeHint().width(), height()}; }

QSize GrowingTextEdit::minimumSizeHint() const { return {60, height()}; }

// The height is at least two rows. With a line spacing of 16, a document margin of 4 and a frame
// of 1, the margins are 8 + 2 + 2 = 12, so one row gives 2 * 16 + 12 = 44 and three rows give 60.
void GrowingTextEdit::fitToText() {
  // Block count is a cheap lower bound of the rows; wrapped rows are counted by the layout.
  int rows = 0;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
    rows += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
  const int lineHeight = fontMetrics().lineSpacing();
  const int margins = static_cast<int>(std::ceil(document()->documentMargin() * 2)) + frameWidth() * 2 + 2;
  const int wanted = std::max(2, rows) * lineHeight + margins;
  if (wanted != height())
    setFixedHeight(wanted);
}

QComboBox *labPicker(const QString &title, QBoxLayout &into, QWidget *parent) {
  auto *row = new QWidget(parent);
  auto *line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto *label = new QLabel(title, row);
  label->setTextFormat(Qt::PlainText);
  auto *picker = new QComboBox(row);
  picker->setAccessibleName(title);
  // The width follows a minimum of 16 characters instead of the longest item, so a long protocol
  // hypothesis cannot stretch the form.
  picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  picker->setMinimumContentsLength(16);
  label->setBuddy(picker);
  line->addWidget(label);
  line->addWidget(picker, 1);
  into.addWidget(row);
  return picker;
}

QLineEdit *labLineField(const QString &title, const std::string &initial, std::function<void(std::string)> edited,
                        QWidget *parent) {
  auto *field = new QLineEdit(QString::fromStdString(initial), parent);
  field->setPlaceholderText(title);
  field->setAccessibleName(title);
  // textEdited fires for user edits but not for setText(), so values set by code are not sent
  // back.
  QObject::connect(field, &QLineEdit::textEdited, field,
                   [edited = std::move(edited)](const QString &text) { edited(text.toStdString()); });
  return field;
}

GrowingTextEdit *labGrowingField(const QString &title, const std::string &initial,
                                 std::function<void(std::string)> edited, QWidget *parent) {
  auto *field = new GrowingTextEdit(title, parent);
  field->setPlainText(QString::fromStdString(initial));
  // textChanged also fires for setPlainText(). Connecting after the initial text is set keeps that
  // text from being reported as an edit.
  QObject::connect(field, &QPlainTextEdit::textChanged, field,
                   [field, edited = std::move(edited)] { edited(field->toPlainText().toStdString()); });
  return field;
}

void showLabText(QLineEdit &field, const std::string &text) {
  const QString wanted = QString::fromStdString(text);
  if (field.text() == wanted)
    return;
  const QSignalBlocker quiet(field);
  field.setText(wanted);
}

void showLabText(QPlainTextEdit &field, const std::string &text) {
  const QString wanted = QString::fromStdString(text);
  if (field.toPlainText() == wanted)
    return;
  // Only the field's own signals are blocked. The document is a separate object, so its
  // contentsChanged still reaches fitToText() and a growing field resizes to the new text.
  const QSignalBlocker quiet(field);
  field.setPlainText(wanted);
}

void selectLabItem(QComboBox &picker, const QString &value) {
  const int found = picker.findData(value);
  const QSignalBlocker quiet(picker);
  picker.setCurrentIndex(found >= 0 ? found : 0);
}

} // namespace lv
