// The drawing toolbar's style editor and its switch between the one-row and two-row forms.
#include "app/charts/ChartDrawingStyleEditor.hpp"

#include "app/charts/DrawingActionButton.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/ElidingComboBox.hpp"
#include "app/kit/FieldLimit.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/WrappingRowLayout.hpp"
#include "core/charts/ChartDrawing.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

namespace {

// The wrapping rows are built with this gap and oneRowWidth() adds up the same one, so the width
// it reports matches the row as laid out. Changing one use alone would switch the forms at the
// wrong width.
constexpr int kEditorItemGap = 8;
constexpr int kEditorRowGap = 6;
constexpr int kEditorActionGap = 4;

struct NamedDrawingColor {
  const char *title;
  const char *hex;
};
constexpr NamedDrawingColor kDrawingColors[] = {
    {"Amber", "#f5b85b"}, {"Blue", "#5bc0eb"}, {"Green", "#20b486"}, {"Red", "#ef5b5b"}};

// A string_view need not end in a zero byte, so its length is passed along with the pointer.
QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A combo box with its label before it; the pair is at most `maxWidth` wide.
QWidget *labelledPicker(const QString &label, QComboBox *box, int maxWidth, QWidget *parent) {
  auto *picker = new QWidget(parent);
  auto *row = new QHBoxLayout(picker);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addWidget(makeLabel(label, AppType::caption(), AppPalette::mutedText, picker));
  // The constructor creates the boxes without a parent; this hands the box to the pair, which
  // deletes it from then on.
  box->setParent(picker);
  box->setAccessibleName(label);
  // As wide as the longest choice allows within the pair's limit; narrower, the choice is elided.
  box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The stretch gives the box whatever the label leaves, so it is the box that shrinks when the
  // pair is squeezed.
  row->addWidget(box, 1);
  picker->setMaximumWidth(maxWidth);
  return picker;
}

// Keeps room in the box for each of the program's own `choices` (an annotation's name may still
// elide): the pair's limit grows to hold them when it is narrower.
void holdChoices(QWidget *picker, QComboBox *box, const QStringList &choices, bool withIcon) {
  // The style works out its frame and arrow from the widget's own state and font, so the option is
  // filled from the box before its size is asked for.
  QStyleOptionComboBox option;
  option.initFrom(box);
  option.editable = false;
  int widest = 0;
  for (const QString &choice : choices)
    widest = std::max(widest, box->fontMetrics().horizontalAdvance(choice));
  if (withIcon)
    widest += box->iconSize().width() + 4;
  // The eliding box keeps two pixels beside its text.
  const QSize content(widest + 2, box->fontMetrics().height());
  // The style adds the frame and the drop-down arrow to the bare text size; the text width alone
  // would cut the longest choice short.
  const int boxWidth = box->style()->sizeFromContents(QStyle::CT_ComboBox, &option, content, box).width();
  box->setMinimumWidth(boxWidth);
  const QLayout *row = picker->layout();
  // Item 0 is the label because labelledPicker() adds it before the box. Reordering that row would
  // measure the wrong widget here.
  const int label = row->itemAt(0)->widget()->sizeHint().width();
  // The limit only grows. With a limit of 170, a 50 wide label, the gap of 4 and a 130 wide box
  // need 184, so the limit becomes 184; with a 100 wide box they need 154 and the limit stays 170.
  picker->setMaximumWidth(std::max(picker->maximumWidth(), label + row->spacing() + boxWidth));
}

// The width an item takes in a row: its size hint within its own bounds.
int editorItemWidth(const QWidget *item) {
  // For the label field, bounded by 120 and 220, a hint of 100 counts as 120 and a hint of 300 as
  // 220. A fixed-width control counts as that width whatever its hint.
  return std::clamp(item->sizeHint().width(), item->minimumWidth(), item->maximumWidth());
}

} // namespace

// Builds the controls once, places them through arrange() and only then wires the signals. From
// there present() pushes state in and the signals carry the user's edits out; the drawings
// themselves are not kept here, beyond the picker's items.
ChartDrawingStyleEditor::ChartDrawingStyleEditor(QWidget *parent) : QWidget(parent) {
  annotationBox_ = new ElidingComboBox;
  purposeBox_ = new ElidingComboBox;
  scopeBox_ = new ElidingComboBox;
  annotationPicker_ = labelledPicker(QStringLiteral("Annotation"), annotationBox_, 190, this);
  purposePicker_ = labelledPicker(QStringLiteral("Purpose"), purposeBox_, 170, this);
  scopePicker_ = labelledPicker(QStringLiteral("Scope"), scopeBox_, 135, this);
  // Each item carries its enum value as an int. present() finds the item by that value and
  // editedStyle() casts it back, so the order of the items does not matter.
  for (const auto purpose : allChartDrawingPurposes())
    purposeBox_->addItem(symbolIcon(qtText(systemImage(purpose)), 12, AppPalette::mutedText), qtText(title(purpose)),
                         static_cast<int>(purpose));
  for (const auto scope : allChartDrawingSyncScopes())
    scopeBox_->addItem(qtText(title(scope)), static_cast<int>(scope));
  QStringList purposes;
  for (const auto purpose : allChartDrawingPurposes())
    purposes.append(qtText(title(purpose)));
  QStringList scopes;
  for (const auto scope : allChartDrawingSyncScopes())
    scopes.append(qtText(title(scope)));
  holdChoices(annotationPicker_, annotationBox_, {QStringLiteral("Select annotation")}, false);
  holdChoices(purposePicker_, purposeBox_, purposes, true);
  holdChoices(scopePicker_, scopeBox_, scopes, false);

  labelField_ = new QLineEdit(this);
  labelField_->setPlaceholderText(QStringLiteral("Thesis note"));
  labelField_->setAccessibleName(QStringLiteral("Thesis note"));
  labelField_->setMinimumWidth(120);
  labelField_->setMaximumWidth(220);
  limitGraphemes(*labelField_, kChartDrawingLabelLimit);

  colorBox_ = new QComboBox(this);
  colorBox_->setAccessibleName(QStringLiteral("Color"));
  // The title is what the user sees and the hex text is the item's data, which present() searches
  // for and editedStyle() returns.
  for (const auto &color : kDrawingColors)
    colorBox_->addItem(QString::fromLatin1(color.title), QString::fromLatin1(color.hex));
  colorBox_->setFixedWidth(82);

  widthStepper_ = new QSpinBox(this);
  // The spin box holds a value set by present() to this range as well, so a width of 9 would show
  // as 5.
  widthStepper_->setRange(1, 5);
  widthStepper_->setSingleStep(1);
  widthStepper_->setSuffix(QStringLiteral(" pt"));
  widthStepper_->setAccessibleName(QStringLiteral("Width"));
  widthStepper_->setFixedWidth(82);

  actions_ = new QWidget(this);
  auto *actionRow = new QHBoxLayout(actions_);
  actionRow->setContentsMargins(0, 0, 0, 0);
  actionRow->setSpacing(kEditorActionGap);
  applyButton_ = new DrawingActionButton(QStringLiteral("checkmark"), QStringLiteral("Apply annotation style"),
                                         AppPalette::mutedText, actions_);
  lockButton_ = new DrawingActionButton(QStringLiteral("lock"), QStringLiteral("Lock annotation"),
                                        AppPalette::mutedText, actions_);
  visibilityButton_ = new DrawingActionButton(QStringLiteral("eye.slash"), QStringLiteral("Hide annotation"),
                                              AppPalette::mutedText, actions_);
  duplicateButton_ = new DrawingActionButton(QStringLiteral("plus.square.on.square"),
                                             QStringLiteral("Duplicate annotation"), AppPalette::mutedText, actions_);
  deleteButton_ = new DrawingActionButton(QStringLiteral("trash"), QStringLiteral("Delete annotation"),
                                          AppPalette::danger, actions_);
  holdFromReturn(*deleteButton_);
  for (auto *button : {applyButton_, lockButton_, visibilityButton_, duplicateButton_, deleteButton_})
    actionRow->addWidget(button);

  auto *rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(kEditorRowGap);
  // A pane of a three-column workspace is narrower than either row: its items carry on in a line
  // below rather than past the pane's edge.
  firstRow_ = new WrappingRowLayout(kEditorItemGap, kEditorRowGap);
  secondRow_ = new WrappingRowLayout(kEditorItemGap, kEditorRowGap);
  rows->addLayout(firstRow_);
  rows->addLayout(secondRow_);
  // The forms decide the width, so the editor never holds its container wider than it is.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Gives every control a place in a layout before the first resize event, which then picks the
  // form that fits.
  arrange(false);

  // Connected after the boxes are filled: the first item added to an empty combo box moves its
  // index from -1 to 0, and emitStyle() reads controls that did not exist yet when the purposes
  // were added.
  connect(annotationBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The first item holds an empty id, so choosing "Select annotation" reports that nothing is
    // selected.
    emit selectionPicked(annotationBox_->itemData(index).toString().toStdString());
  });
  connect(purposeBox_, &QComboBox::currentIndexChanged, this, [this] { emitStyle(); });
  connect(scopeBox_, &QComboBox::currentIndexChanged, this, [this] { emitStyle(); });
  connect(colorBox_, &QComboBox::currentIndexChanged, this, [this] {
    // Must come before emitStyle(), because editedStyle() prefers the kept colour over the one in
    // the box. Changes made by present() do not get here, since it blocks the box's signals.
    unlistedColor_.clear();
    emitStyle();
  });
  connect(labelField_, &QLineEdit::textChanged, this, [this] { emitStyle(); });
  connect(widthStepper_, &QSpinBox::valueChanged, this, [this] { emitStyle(); });
  connect(applyButton_, &QAbstractButton::clicked, this, &ChartDrawingStyleEditor::applyPressed);
  submitOnReturn(*labelField_, *applyButton_);
  connect(lockButton_, &QAbstractButton::clicked, this, &ChartDrawingStyleEditor::lockPressed);
  connect(visibilityButton_, &QAbstractButton::clicked, this, &ChartDrawingStyleEditor::visibilityPressed);
  connect(duplicateButton_, &QAbstractButton::clicked, this, &ChartDrawingStyleEditor::duplicatePressed);
  connect(deleteButton_, &QAbstractButton::clicked, this, &ChartDrawingStyleEditor::deletePressed);
}

void ChartDrawingStyleEditor::present(const std::vector<ChartDrawing> &drawings, const std::string &selected,
                                      const ChartDrawingStyle &style) {
  // Setting a control must not count as an edit. Unblocked, the new purpose would go out in a
  // styleEdited together with the previous label and colour, and the toolbar would store that mix
  // in the very style object that `style` refers to during this call.
  const QSignalBlocker blockAnnotation(annotationBox_);
  const QSignalBlocker blockPurpose(purposeBox_);
  const QSignalBlocker blockScope(scopeBox_);
  const QSignalBlocker blockColor(colorBox_);
  const QSignalBlocker blockLabel(labelField_);
  const QSignalBlocker blockWidth(widthStepper_);

  // The items are rebuilt only when a drawing's id, name or kind changed, never while the picker
  // reports its own selection.
  bool sameItems = annotationBox_->count() == static_cast<int>(drawings.size()) + 1;
  // Item 0 is the "Select annotation" entry, so drawing i sits at item i + 1: three drawings need
  // four items. The count is compared first, which keeps the lookups within the box.
  for (std::size_t i = 0; sameItems && i < drawings.size(); ++i) {
    const int item = static_cast<int>(i) + 1;
    sameItems = annotationBox_->itemData(item).toString() == QString::fromStdString(drawings[i].id) &&
                annotationBox_->itemText(item) == QString::fromStdString(drawings[i].displayName()) &&
                annotationBox_->itemData(item, Qt::UserRole + 1).toInt() == static_cast<int>(drawings[i].kind);
  }
  if (!sameItems) {
    annotationBox_->clear();
    annotationBox_->addItem(QStringLiteral("Select annotation"), QString());
    for (const ChartDrawing &drawing : drawings) {
      annotationBox_->addItem(symbolIcon(qtText(systemImage(drawing.kind)), 12, AppPalette::mutedText),
                              QString::fromStdString(drawing.displayName()), QString::fromStdString(drawing.id));
      // The id takes the default data role. The kind goes in a role of its own because an icon
      // cannot be usefully compared, and the check above needs to notice a changed kind.
      annotationBox_->setItemData(annotationBox_->count() - 1, static_cast<int>(drawing.kind), Qt::UserRole + 1);
    }
  }
  // An id that matches no drawing shows like no selection.
  const int current = annotationBox_->findData(QString::fromStdString(selected));
  // findData() gives -1 for an unknown id, which becomes item 0; the third drawing in the list
  // gives 3.
  annotationBox_->setCurrentIndex(std::max(current, 0));

  purposeBox_->setCurrentIndex(purposeBox_->findData(static_cast<int>(style.purpose)));
  scopeBox_->setCurrentIndex(scopeBox_->findData(static_cast<int>(style.scope)));
  // QLineEdit::setText() moves the cursor to the end and drops the undo history, so an unchanged
  // label is left alone.
  if (labelField_->text().toStdString() != style.label)
    labelField_->setText(QString::fromStdString(style.label));
  const int colorIndex = colorBox_->findData(QString::fromStdString(style.color));
  // A colour such as "#123456" is not in the box, so the index is -1, the box shows no choice and
  // the text is kept here; editing only the label then still returns that colour. The match is
  // case-sensitive, and a listed colour clears an earlier kept one.
  unlistedColor_ = colorIndex < 0 ? style.color : std::string();
  colorBox_->setCurrentIndex(colorIndex);
  widthStepper_->setValue(style.width);

  const ChartDrawing *drawing = ChartDrawingEdits::find(drawings, selected);
  const bool locked = drawing && drawing->locked;
  // The button shows what a press will do, not the present state: a locked drawing offers "Unlock
  // annotation". With no matching drawing it offers to lock.
  lockButton_->setSymbol(locked ? QStringLiteral("lock.open") : QStringLiteral("lock"));
  lockButton_->setLabel(locked ? QStringLiteral("Unlock annotation") : QStringLiteral("Lock annotation"));
  const bool hidden = drawing && !drawing->shown();
  visibilityButton_->setSymbol(hidden ? QStringLiteral("eye") : QStringLiteral("eye.slash"));
  visibilityButton_->setLabel(hidden ? QStringLiteral("Show annotation") : QStringLiteral("Hide annotation"));

  const bool enabled = !selected.empty();
  for (QWidget *control :
       std::initializer_list<QWidget *>{purposeBox_, scopeBox_, labelField_, colorBox_, widthStepper_, applyButton_,
                                        lockButton_, visibilityButton_, duplicateButton_, deleteButton_})
    control->setEnabled(enabled);
  // With nothing selected the editor folds to its picker, leaving the height to the chart.
  for (QWidget *part :
       std::initializer_list<QWidget *>{purposePicker_, scopePicker_, labelField_, colorBox_, widthStepper_, actions_})
    part->setVisible(enabled);
}

// Rebuilds the whole style from the controls, so one changed control is reported together with the
// current values of the others.
ChartDrawingStyle ChartDrawingStyleEditor::editedStyle() const {
  ChartDrawingStyle style;
  style.label = labelField_->text().toStdString();
  style.color = unlistedColor_.empty() ? colorBox_->currentData().toString().toStdString() : unlistedColor_;
  style.width = widthStepper_->value();
  style.purpose = static_cast<ChartDrawingPurpose>(purposeBox_->currentData().toInt());
  style.scope = static_cast<ChartDrawingSyncScope>(scopeBox_->currentData().toInt());
  return style;
}

void ChartDrawingStyleEditor::emitStyle() { emit styleEdited(editedStyle()); }

// Sums the items' own widths and leaves out whether they are visible and which row they are in.
// The result therefore does not move when arrange() switches forms, which keeps the two from
// flipping back and forth.
int ChartDrawingStyleEditor::oneRowWidth() const {
  int total = 0;
  const QWidget *items[] = {annotationPicker_, purposePicker_, scopePicker_, labelField_,
                            colorBox_,         widthStepper_,  actions_};
  for (const QWidget *item : items)
    total += editorItemWidth(item);
  // Seven items have six gaps between them, which adds 6 * 8 = 48.
  return total + kEditorItemGap * (static_cast<int>(std::size(items)) - 1);
}

QSize ChartDrawingStyleEditor::sizeHint() const {
  const QSize hint = QWidget::sizeHint();
  return {oneRowWidth(), hint.height()};
}

// The zero width lets a narrow pane shrink the editor below its rows, which then wrap.
QSize ChartDrawingStyleEditor::minimumSizeHint() const { return {0, QWidget::minimumSizeHint().height()}; }

void ChartDrawingStyleEditor::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // If the one-row form needs 800, a width of 800 gives one row and 799 gives two.
  arrange(width() >= oneRowWidth());
}

void ChartDrawingStyleEditor::arrange(bool oneRow) {
  // oneRow_ starts out false, so arranged_ is what lets the constructor's arrange(false) through.
  // Later calls that keep the form stop here, so an ordinary resize does not rebuild the rows.
  if (arranged_ && oneRow == oneRow_)
    return;
  arranged_ = true;
  oneRow_ = oneRow;
  QWidget *first[] = {annotationPicker_, purposePicker_, scopePicker_};
  QWidget *second[] = {labelField_, colorBox_, widthStepper_, actions_};
  // Items are taken out of both rows before any is added again. That spares tracking which row
  // held them and keeps the order, since adding appends.
  for (QWidget *item : first) {
    firstRow_->removeWidget(item);
    secondRow_->removeWidget(item);
  }
  for (QWidget *item : second) {
    firstRow_->removeWidget(item);
    secondRow_->removeWidget(item);
  }
  for (QWidget *item : first)
    firstRow_->addWidget(item);
  for (QWidget *item : second)
    (oneRow ? firstRow_ : secondRow_)->addWidget(item);
  // The other form can need another height, so the parent layout is told to ask for the size
  // again.
  updateGeometry();
}

} // namespace lv
