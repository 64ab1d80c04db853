// The drawing toolbar: tool strip, instruction line, style editor, selection summary, object tree
// and error line, over state its owner holds.
#include "app/charts/ChartDrawingToolbar.hpp"

#include "app/charts/ChartDrawingObjectTree.hpp"
#include "app/charts/ChartDrawingStyleEditor.hpp"
#include "app/charts/DrawingActionButton.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/FocusRing.hpp"
#include "app/kit/KitAccessible.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/SelectableButton.hpp"
#include "app/kit/SurfacePainter.hpp"
#include "app/kit/WrappingRowLayout.hpp"
#include "core/foundation/Clock.hpp"
#include "core/strategy/NativeStrategyError.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace lv {

namespace {

constexpr int kToolGlyph = 11;
constexpr int kToolHeight = 26;
constexpr int kToolPadding = 8;
constexpr int kInstructionLeast = 130;
constexpr int kObjectTreeLeast = 200;

// The length is passed explicitly because a string_view need not be zero-terminated.
QString toolbarText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// One drawing tool; read out with its title and "Selected" or "Not selected" while armed or not.
class ChartDrawingToolButton final : public SelectableButton {
public:
  ChartDrawingToolButton(ChartDrawingKind kind, QWidget *parent) : SelectableButton(false, parent), kind_(kind) {
    ensureKitAccessibility();
    setText(toolbarText(title(kind)));
    setAccessibleName(text());
    setToolTip(toolbarText(helpText(kind)));
    setFont(systemFont(11, QFont::Normal));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kToolHeight);
  }

  ChartDrawingKind kind() const { return kind_; }
  // Derived from the same flag paintEvent() uses, so what is read out and what is drawn agree.
  QString accessibleValue() const override {
    return isSelected() ? QStringLiteral("Selected") : QStringLiteral("Not selected");
  }
  QSize sizeHint() const override {
    // Padding on both sides, the glyph and a gap of 4 come to 16 + 11 + 4 = 31, so a 40 wide title
    // gives a 71 wide button. paintEvent() lays out with the same numbers; change them together or
    // the text is cut.
    return {kToolPadding * 2 + kToolGlyph + 4 + QFontMetrics(font()).horizontalAdvance(text()), kToolHeight};
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool armed = isSelected();
    SurfaceLook look;
    look.cornerRadius = 5;
    look.fill = armed ? withOpacity(AppPalette::ocean, 0.22) : QColor(Qt::transparent);
    look.stroke = armed ? withOpacity(AppPalette::ocean, 0.75) : AppSurface::border;
    paintSurface(painter, QRectF(rect()), look);
    paintFocusRing(painter, *this, look.cornerRadius);
    const QColor content = armed ? AppPalette::ice : AppPalette::mutedText;
    const QPixmap glyph = symbolPixmap(toolbarText(systemImage(kind_)), kToolGlyph, content, SymbolWeight::regular,
                                       devicePixelRatioF());
    // The pixmap is made for the screen's pixel ratio, so on a ratio of 2 it holds twice the
    // pixels. Its device-independent height is the one that can be centred against height().
    painter.drawPixmap(QPointF(kToolPadding, (height() - glyph.deviceIndependentSize().height()) / 2), glyph);
    painter.setPen(content);
    painter.setFont(font());
    // The text starts at 8 + 11 + 4 = 23, just past the glyph and its gap.
    painter.drawText(rect().adjusted(kToolPadding + kToolGlyph + 4, 0, -kToolPadding, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
  }

private:
  ChartDrawingKind kind_;
};

// The selected drawing's purpose, evidence and lock, read out as one element.
class DrawingSummaryLine final : public QWidget, public AccessibleElement {
public:
  explicit DrawingSummaryLine(QWidget *parent) : QWidget(parent) { ensureKitAccessibility(); }
  QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
};

QLabel *glyphLabel(const QString &systemName, const QColor &color, QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setPixmap(symbolPixmap(systemName, 10, color, SymbolWeight::regular, label->devicePixelRatioF()));
  return label;
}

} // namespace

// The functions hold references, so the three variables must outlive the bindings. The getters
// return copies: changing what they return does nothing until it is passed to the matching setter.
ChartDrawingBindings ChartDrawingBindings::to(std::vector<ChartDrawing> &drawings,
                                              std::optional<ChartDrawingKind> &tool,
                                              std::optional<ChartAnchor> &draft) {
  return {[&drawings] { return drawings; },
          [&drawings](std::vector<ChartDrawing> value) { drawings = std::move(value); },
          [&tool] { return tool; },
          [&tool](std::optional<ChartDrawingKind> value) { tool = value; },
          [&draft] { return draft; },
          [&draft](std::optional<ChartAnchor> value) { draft = std::move(value); }};
}

// Drawings, tool and draft are reached through the bindings, while the selected id, the style
// being edited and the error message stay in the toolbar. Handlers that change the drawings work
// on a copy and write it back, and refresh() then brings the widgets in line with the state.
ChartDrawingToolbar::ChartDrawingToolbar(ChartDrawingBindings bindings, const WallClock &clock, QWidget *parent)
    : QWidget(parent), bindings_(std::move(bindings)), clock_(clock) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(8);

  // The tools carry on in a second line rather than hide past the edge of a narrow chart column.
  auto *strip = new QWidget(this);
  strip->setObjectName(QStringLiteral("chart_drawing_tools"));
  QSizePolicy stripPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Makes the column ask for the strip's height at its actual width, so it gets more room once the
  // tools wrap to a second line.
  stripPolicy.setHeightForWidth(true);
  strip->setSizePolicy(stripPolicy);
  auto *toolRow = new WrappingRowLayout(4, 6, strip);
  toolRow->setContentsMargins(0, 0, 0, 0);
  toolRow->addWidget(makeLabel(QStringLiteral("DRAW"), tracked(AppType::sectionLabel(), 1), AppPalette::mutedText, strip));
  for (const ChartDrawingKind kind : allChartDrawingKinds()) {
    auto *button = new ChartDrawingToolButton(kind, strip);
    toolRow->addWidget(button);
    toolButtons_.push_back(button);
    // The kind is captured by value, as the loop variable is gone when the button is clicked.
    connect(button, &QAbstractButton::clicked, this, [this, kind] { pressTool(kind); });
  }
  cancelButton_ = new DrawingActionButton(QStringLiteral("xmark"), QStringLiteral("Cancel drawing"),
                                          AppPalette::mutedText, strip);
  toolRow->addWidget(cancelButton_);
  // The instruction takes what the tools leave of their line, wrapping there, so it does not push
  // a line of its own under them.
  instruction_ = makeLabel(QString(), systemFont(10, QFont::Normal), AppPalette::mutedText, strip);
  instruction_->setWordWrap(true);
  instruction_->setMinimumWidth(kInstructionLeast);
  toolRow->addFillingWidget(instruction_);
  column->addWidget(strip);
  connect(cancelButton_, &QAbstractButton::clicked, this, [this] { cancelDrawing(); });
  // Held by the holder so that focus on the chart beside the toolbar counts; on only while armed, so
  // Escape otherwise reaches whatever else answers it.
  escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), parent ? parent : this);
  escape_->setContext(Qt::WidgetWithChildrenShortcut);
  escape_->setEnabled(false);
  connect(escape_, &QShortcut::activated, this, [this] { cancelDrawing(); });

  divider_ = new QWidget(this);
  divider_->setFixedHeight(1);
  // A plain QWidget does not paint its palette's window colour unless asked to, and the line is
  // nothing but that colour.
  divider_->setAutoFillBackground(true);
  QPalette dividerPalette = divider_->palette();
  dividerPalette.setColor(QPalette::Window, AppSurface::border);
  divider_->setPalette(dividerPalette);
  column->addWidget(divider_);

  editor_ = new ChartDrawingStyleEditor(this);
  column->addWidget(editor_);
  connect(editor_, &ChartDrawingStyleEditor::selectionPicked, this, [this](const std::string &id) { select(id); });
  // Edits only update the working copy. The drawing stays as it is until applyStyle() runs, and no
  // refresh is needed because the controls already show the change.
  connect(editor_, &ChartDrawingStyleEditor::styleEdited, this,
          [this](const ChartDrawingStyle &style) { style_ = style; });
  connect(editor_, &ChartDrawingStyleEditor::applyPressed, this, [this] { applyStyle(); });
  // selected_ is read when the button is pressed, not when the connection is made, so it is the
  // current selection that is toggled.
  connect(editor_, &ChartDrawingStyleEditor::lockPressed, this, [this] {
    edit([this](std::vector<ChartDrawing> &list) { ChartDrawingEdits::toggleLocked(list, selected_); });
  });
  connect(editor_, &ChartDrawingStyleEditor::visibilityPressed, this, [this] {
    edit([this](std::vector<ChartDrawing> &list) { ChartDrawingEdits::toggleVisible(list, selected_); });
  });
  connect(editor_, &ChartDrawingStyleEditor::duplicatePressed, this, [this] { duplicateSelected(); });
  connect(editor_, &ChartDrawingStyleEditor::deletePressed, this, [this] { deleteSelected(); });

  auto *summary = new DrawingSummaryLine(this);
  summary_ = summary;
  auto *summaryRow = new QHBoxLayout(summary_);
  summaryRow->setContentsMargins(0, 0, 0, 0);
  summaryRow->setSpacing(6);
  summaryPurposeGlyph_ = new QLabel(summary_);
  summaryPurpose_ = makeLabel(QString(), systemFont(10, QFont::Normal), AppPalette::ocean, summary_);
  summaryEvidence_ = makeLabel(QString(), monospacedFont(10, QFont::Normal), AppPalette::mutedText, summary_);
  // The lock glyph and its text share one widget so that refresh() can show or hide both with a
  // single call.
  summaryLocked_ = new QWidget(summary_);
  auto *lockedRow = new QHBoxLayout(summaryLocked_);
  lockedRow->setContentsMargins(0, 0, 0, 0);
  lockedRow->setSpacing(3);
  lockedRow->addWidget(glyphLabel(QStringLiteral("lock.fill"), AppPalette::mutedText, summaryLocked_));
  lockedRow->addWidget(
      makeLabel(QStringLiteral("Locked"), systemFont(10, QFont::Normal), AppPalette::mutedText, summaryLocked_));
  auto *purposePair = new QHBoxLayout;
  purposePair->setSpacing(3);
  purposePair->addWidget(summaryPurposeGlyph_, 0, Qt::AlignVCenter);
  purposePair->addWidget(summaryPurpose_, 0, Qt::AlignVCenter);
  summaryRow->addLayout(purposePair);
  summaryRow->addWidget(summaryEvidence_, 0, Qt::AlignVCenter);
  summaryRow->addWidget(summaryLocked_, 0, Qt::AlignVCenter);
  summaryRow->addStretch(1);
  column->addWidget(summary_);

  // The object list shares the tools' lines, so the drawings on the chart cost it no height until
  // one is selected or the list is opened.
  tree_ = new ChartDrawingObjectTree(strip);
  tree_->setMinimumWidth(kObjectTreeLeast);
  toolRow->addFillingWidget(tree_);
  // Turns an edit function into a handler for a row button. It acts on the id of the row pressed,
  // which need not be the selected drawing. `change` is copied because the handler outlives this
  // call; the inner function can use references because edit() runs it before returning.
  auto onRow = [this](void (*change)(std::vector<ChartDrawing> &, std::string_view)) {
    return [this, change](const std::string &id) {
      edit([&](std::vector<ChartDrawing> &list) { change(list, id); });
    };
  };
  connect(tree_, &ChartDrawingObjectTree::rowSelected, this, [this](const std::string &id) { select(id); });
  connect(tree_, &ChartDrawingObjectTree::visibilityPressed, this, onRow(&ChartDrawingEdits::toggleVisible));
  connect(tree_, &ChartDrawingObjectTree::lockPressed, this, onRow(&ChartDrawingEdits::toggleLocked));
  connect(tree_, &ChartDrawingObjectTree::bringForwardPressed, this, onRow(&ChartDrawingEdits::bringForward));
  connect(tree_, &ChartDrawingObjectTree::sendBackwardPressed, this, onRow(&ChartDrawingEdits::sendBackward));

  errorLine_ = new QWidget(this);
  auto *errorRow = new QHBoxLayout(errorLine_);
  errorRow->setContentsMargins(0, 0, 0, 0);
  errorRow->setSpacing(4);
  errorRow->addWidget(glyphLabel(QStringLiteral("exclamationmark.triangle.fill"), AppPalette::danger, errorLine_));
  errorText_ = makeLabel(QString(), systemFont(10, QFont::Normal), AppPalette::danger, errorLine_);
  errorRow->addWidget(errorText_);
  errorRow->addStretch(1);
  column->addWidget(errorLine_);

  // Comes last because refresh() touches nearly every widget made above, and it sets their first
  // texts and visibility.
  refresh();
}

// When a holder owns the shortcut it would otherwise outlive the toolbar that its handler works
// on. Deleting a child object also removes it from its parent, so the holder does not delete it
// again.
ChartDrawingToolbar::~ChartDrawingToolbar() { delete escape_.data(); }

void ChartDrawingToolbar::click(const ChartAnchor &anchor, std::optional<ChartDrawingKind> &tool,
                                std::optional<ChartAnchor> &draft, std::vector<ChartDrawing> &drawings,
                                const std::optional<std::string> &symbol, const WallClock &clock) {
  // Works only on the arguments and refreshes nothing; the overload below adds the bindings and
  // the refresh.
  ChartDrawingEdits::click(anchor, tool, draft, drawings, symbol, clock);
}

void ChartDrawingToolbar::click(const ChartAnchor &anchor, const std::optional<std::string> &symbol) {
  auto tool = bindings_.tool();
  auto draft = bindings_.draft();
  auto drawings = bindings_.drawings();
  // Taken before the click so that a finished drawing shows as a changed count. A click that only
  // sets the first anchor leaves the count alone, and the owner's list is not written.
  const auto count = drawings.size();
  click(anchor, tool, draft, drawings, symbol, clock_);
  if (drawings.size() != count)
    bindings_.setDrawings(std::move(drawings));
  // Draft and tool are written back after every click, since the click may change either without
  // adding a drawing.
  bindings_.setDraft(draft);
  bindings_.setTool(tool);
  refresh();
}

QString ChartDrawingToolbar::instruction() const {
  const auto tool = bindings_.tool();
  // Tested before the draft because a note takes a single click and has no second anchor. With no
  // tool armed the comparison is false and the next check applies.
  if (tool == ChartDrawingKind::text)
    return QStringLiteral("Click once to place the note");
  if (!tool)
    return bindings_.drawings().empty() ? QStringLiteral("Choose a tool, then place it on the chart")
                                        : QStringLiteral("Drag unlocked anchors to refine the thesis");
  // A draft means the first anchor is already down.
  return bindings_.draft() ? QStringLiteral("Click the second anchor") : QStringLiteral("Click the first anchor");
}

// Brings the widgets in line with the bindings and the toolbar's own state, so code that changes
// either has to call it afterwards. It reads the drawings once and uses that copy throughout.
void ChartDrawingToolbar::refresh() {
  const std::vector<ChartDrawing> drawings = bindings_.drawings();
  const auto tool = bindings_.tool();
  for (QWidget *widget : toolButtons_) {
    // The cast holds because the constructor fills the list with ChartDrawingToolButton objects
    // only.
    auto *button = static_cast<ChartDrawingToolButton *>(widget);
    // An empty tool equals no kind, so with nothing armed every button is deselected.
    button->setSelected(tool == button->kind());
  }
  cancelButton_->setVisible(tool.has_value());
  escape_->setEnabled(tool.has_value());
  instruction_->setText(instruction());
  // The instruction changes colour while a first anchor waits for its second.
  styleLabel(instruction_, systemFont(10, QFont::Normal),
             bindings_.draft() ? AppPalette::ember : AppPalette::mutedText);

  const bool any = !drawings.empty();
  // Points into the local copy above, so it must not be kept beyond this call. It is null when
  // nothing is selected or when the selected id is no longer in the list, and the editor and
  // summary are then hidden.
  const ChartDrawing *drawing = ChartDrawingEdits::find(drawings, selected_);
  // The editor unfolds for a selected drawing only; the object list selects one.
  divider_->setVisible(drawing != nullptr);
  editor_->setVisible(drawing != nullptr);
  tree_->setVisible(any);
  // Done even while the editor is hidden, so its controls are already right when it is next shown.
  editor_->present(drawings, selected_, style_);
  tree_->present(drawings, selected_);

  summary_->setVisible(any && drawing);
  if (drawing) {
    // A drawing without a purpose of its own is summed up as an observation.
    const ChartDrawingPurpose purpose = drawing->purpose.value_or(ChartDrawingPurpose::observation);
    summaryPurposeGlyph_->setPixmap(symbolPixmap(toolbarText(systemImage(purpose)), 10, AppPalette::ocean,
                                                 SymbolWeight::regular, devicePixelRatioF()));
    summaryPurpose_->setText(toolbarText(title(purpose)));
    summaryEvidence_->setText(QString::fromStdString(drawing->evidenceSummary()));
    summaryLocked_->setVisible(drawing->locked);
    // The separate labels are joined into one sentence: the purpose, then the evidence, then
    // "Locked" if it applies.
    QString spoken = summaryPurpose_->text() + QStringLiteral(", ") + summaryEvidence_->text();
    if (drawing->locked)
      spoken += QStringLiteral(", Locked");
    summary_->setAccessibleName(spoken);
  }

  errorLine_->setVisible(errorMessage_.has_value());
  errorText_->setText(errorMessage_ ? QString::fromStdString(*errorMessage_) : QString());
  update();
}

void ChartDrawingToolbar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  SurfaceLook look;
  look.fill = AppSurface::s1;
  look.stroke = AppSurface::border;
  look.cornerRadius = 8;
  paintSurface(painter, QRectF(rect()), look);
}

void ChartDrawingToolbar::pressTool(ChartDrawingKind kind) {
  const auto tool = bindings_.tool();
  // Pressing the armed tool again disarms it, while pressing another one switches straight to that
  // tool.
  bindings_.setTool(tool == kind ? std::nullopt : std::optional<ChartDrawingKind>(kind));
  // An anchor placed with the previous tool must not become the first anchor of the new one.
  bindings_.setDraft(std::nullopt);
  errorMessage_.reset();
  refresh();
}

// Serves both the cancel button and Escape. It drops the tool and the half-placed drawing; the
// selection and any error message stay.
void ChartDrawingToolbar::cancelDrawing() {
  bindings_.setTool(std::nullopt);
  bindings_.setDraft(std::nullopt);
  refresh();
}

void ChartDrawingToolbar::select(const std::string &id) {
  // Picking the selected drawing again must not reload its style, or edits not yet applied would
  // be lost.
  if (id == selected_)
    return;
  selected_ = id;
  // Runs before refresh(), which hands style_ to the editor; the other way round the editor would
  // show the previous drawing's style.
  loadEditor(id);
  refresh();
}

void ChartDrawingToolbar::loadEditor(const std::string &id) {
  const std::vector<ChartDrawing> drawings = bindings_.drawings();
  const ChartDrawing *drawing = ChartDrawingEdits::find(drawings, id);
  // For an empty or unknown id the working copy and the error message are left as they were.
  if (!drawing)
    return;
  style_ = ChartDrawingStyle::of(*drawing);
  errorMessage_.reset();
}

void ChartDrawingToolbar::applyStyle() {
  std::vector<ChartDrawing> drawings = bindings_.drawings();
  if (!ChartDrawingEdits::find(drawings, selected_))
    return;
  // The change is made on a copy. If the style is refused the copy is dropped, the owner's list
  // stays untouched, and the editor keeps the entered values beside the message so they can be
  // corrected.
  try {
    ChartDrawingEdits::applyStyle(drawings, selected_, style_);
  } catch (const NativeStrategyError &error) {
    errorMessage_ = error.what();
    refresh();
    return;
  }
  errorMessage_.reset();
  bindings_.setDrawings(std::move(drawings));
  refresh();
}

void ChartDrawingToolbar::duplicateSelected() {
  std::vector<ChartDrawing> drawings = bindings_.drawings();
  // Yields the id of the new drawing, or nothing when no copy was made, in which case the list is
  // not written and the selection stays.
  const auto copy = ChartDrawingEdits::duplicate(drawings, selected_, clock_);
  if (!copy)
    return;
  // The list is written before loadEditor(), which reads the bindings again and would not find the
  // copy otherwise.
  bindings_.setDrawings(std::move(drawings));
  selected_ = *copy;
  loadEditor(*copy);
  refresh();
}

void ChartDrawingToolbar::deleteSelected() {
  // The removal runs before the selection is cleared because it looks the drawing up by selected_.
  edit([this](std::vector<ChartDrawing> &list) { ChartDrawingEdits::remove(list, selected_); });
  selected_.clear();
  // edit() has refreshed already, but with the old id still selected; this second pass shows the
  // cleared selection.
  refresh();
}

// The common path for changes to the list: copy, change, compare, write back. `change` is run
// before this returns, so callers may capture locals by reference.
void ChartDrawingToolbar::edit(const std::function<void(std::vector<ChartDrawing> &)> &change) {
  std::vector<ChartDrawing> drawings = bindings_.drawings();
  const std::vector<ChartDrawing> before = drawings;
  change(drawings);
  // A change that leaves the list equal to what it was does not reach the owner's setter.
  if (drawings != before)
    bindings_.setDrawings(std::move(drawings));
  refresh();
}

} // namespace lv
