// Builds, paints and drives the strategy canvas: palette drags, drops, node drags, wiring clicks and the node sheet.
#include "app/strategy/StrategyCanvasView.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/strategy/StrategyCanvasGeometry.hpp"
#include "app/strategy/StrategyNodeEditor.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "core/foundation/Ids.hpp"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <array>

namespace lv {

namespace {

// Turns mouse and drag events into edits of a strategy graph that the host owns. The canvas area
// maps positions to node ids or coordinates and calls the view; the view takes a copy of the graph
// from the binding, edits it and passes it to commit, which writes it back, refreshes and notifies
// the host. Painting and hit testing fetch the graph again, so a change from elsewhere shows at
// the next repaint. The selected source id links one click to the next: handleTap sets and clears
// it, and painting highlights it.
constexpr std::array kPaletteKinds = {
    StrategyNodeKind::confidence, StrategyNodeKind::priceChange24h, StrategyNodeKind::volatility30d,
    StrategyNodeKind::scoreDelta, StrategyNodeKind::quantity,       StrategyNodeKind::greaterThan,
    StrategyNodeKind::lessThan,   StrategyNodeKind::add,            StrategyNodeKind::subtract,
    StrategyNodeKind::multiply,   StrategyNodeKind::divide,         StrategyNodeKind::clamp,
    StrategyNodeKind::mean,       StrategyNodeKind::abs,            StrategyNodeKind::constant,
    StrategyNodeKind::score,
};

const QString kDragType = QString::fromUtf8(kStrategyNodeKindDragType.data(), qsizetype(kStrategyNodeKindDragType.size()));

// The length is passed along because a string_view need not end in a null character.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QLabel *styledLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setFont(font);
  // HexArgb keeps the colour's alpha, which the plain name() would drop.
  label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
  label->setAccessibleName(text);
  return label;
}

// Card text lines: title 12 semibold, category 9 medium monospaced, value 11 regular.
struct CardFonts {
  QFont title = systemFont(12, QFont::DemiBold);
  QFont category = monospacedFont(9, QFont::Medium);
  QFont value = systemFont(11, QFont::Normal);
};

} // namespace

std::span<const StrategyNodeKind> strategyPaletteKinds() { return kPaletteKinds; }

QMimeData *strategyNodeKindMimeData(StrategyNodeKind kind) {
  // Created without a parent: the caller owns it until it hands it on, as the palette item does to
  // its QDrag.
  auto *data = new QMimeData;
  data->setData(kDragType, QByteArray::fromStdString(strategyNodeKindDragPayload(kind)));
  return data;
}

// --- palette item ---

StrategyPaletteItem::StrategyPaletteItem(StrategyNodeKind kind, QWidget *parent)
    : QLabel(qText(displayName(kind)), parent), kind_(kind) {
  setFont(systemFont(12, QFont::DemiBold));
  setStyleSheet(QStringLiteral("color: %1;").arg(AppPalette::ice.name()));
  setContentsMargins(12, 10, 12, 10);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(text());
}

void StrategyPaletteItem::paintEvent(QPaintEvent *event) {
  {
    // The inner block ends this painter before QLabel::paintEvent opens its own; a widget can have
    // only one active painter at a time.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset keeps the one-pixel outline wholly inside the widget instead of
    // clipping half of it at the edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, white(0.06));
    painter.setPen(QPen(white(0.08), 1));
    painter.drawPath(shape);
  }
  QLabel::paintEvent(event);
}

void StrategyPaletteItem::mousePressEvent(QMouseEvent *event) {
  pressed_ = event->button() == Qt::LeftButton;
  pressPos_ = event->position().toPoint();
}

void StrategyPaletteItem::mouseMoveEvent(QMouseEvent *event) {
  // Small movements during a press are ignored until the platform's drag distance is reached,
  // measured as |dx| + |dy|.
  if (!pressed_ || (event->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
    return;
  // Cleared before exec, which blocks until the drag ends and may take the mouse release with it;
  // a later move must not start a second drag from this press.
  pressed_ = false;
  auto *drag = new QDrag(this);
  drag->setMimeData(strategyNodeKindMimeData(kind_));
  drag->setPixmap(grab());
  drag->exec(Qt::CopyAction);
}

// --- canvas area ---

StrategyCanvasArea::StrategyCanvasArea(StrategyCanvasView &view, QWidget *parent) : QWidget(parent), view_(view) {
  // Without this Qt delivers no drag or drop events to the widget.
  setAcceptDrops(true);
  setMinimumHeight(360);
  setMaximumHeight(420);
  setMinimumWidth(200);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QRectF StrategyCanvasArea::cardRect(const StrategyNode &node) const {
  const CardFonts fonts;
  // Padding, title, gap, category, padding; a value adds another gap and line. With line heights
  // of 15, 11 and 14 the card is 50 high without a value and 68 with one. It is centred 28 below
  // the stored y, so its drawn top is then y + 3 or y - 6 rather than y itself.
  qreal height = 10 + QFontMetricsF(fonts.title).height() + 4 + QFontMetricsF(fonts.category).height() + 10;
  if (!node.value.empty())
    height += 4 + QFontMetricsF(fonts.value).height();
  const QPointF centre = strategyCardCentre(node);
  return {centre.x() - kStrategyCardWidth / 2, centre.y() - height / 2, kStrategyCardWidth, height};
}

std::optional<std::string> StrategyCanvasArea::nodeAt(QPointF point) const {
  const StrategyGraph graph = view_.graph();
  // Searched from the back because paintEvent draws in list order: where cards overlap, the last
  // node is the one on top.
  for (auto node = graph.nodes.rbegin(); node != graph.nodes.rend(); ++node) {
    if (cardRect(*node).contains(point))
      return node->id;
  }
  return std::nullopt;
}

void StrategyCanvasArea::paintCard(QPainter &painter, const StrategyNode &node, bool selected) const {
  const CardFonts fonts;
  const QRectF card = cardRect(node);
  QPainterPath shape;
  shape.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter.fillPath(shape, selected ? withOpacity(AppPalette::ember, 0.14) : white(0.06));
  painter.setPen(QPen(selected ? withOpacity(AppPalette::ember, 0.55) : white(0.08), 1));
  painter.drawPath(shape);

  // Ten points of padding on each side leave 130 of the card's 150 for text; longer lines are
  // elided.
  const qreal width = card.width() - 20;
  qreal y = card.top() + 10;
  // Draws one line and moves y down by its height plus 4. The start offset, the gap and the fonts
  // must match the sum in cardRect, or the text no longer fits the card.
  auto line = [&](const QString &text, const QFont &font, const QColor &colour) {
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRectF(card.left() + 10, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text, Qt::ElideRight, width));
    y += metrics.height() + 4;
  };
  line(QString::fromStdString(node.title), fonts.title, AppPalette::ice);
  line(qText(categoryLabel(node.type)).toUpper(), fonts.category, AppPalette::mutedText);
  if (!node.value.empty())
    line(QString::fromStdString(node.value), fonts.value, AppPalette::ember);
}

void StrategyCanvasArea::paintEvent(QPaintEvent *) {
  // The copy is kept for the whole pass because the node pointers looked up below point into it.
  const StrategyGraph graph = view_.graph();
  const auto &selected = view_.selectedOutputNodeID();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);

  QPainterPath backdrop;
  backdrop.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  painter.fillPath(backdrop, white(0.03));
  painter.setPen(QPen(white(0.08), 1));
  painter.drawPath(backdrop);

  // With a brush set, drawPath would also fill the area between a curve and its chord.
  painter.setBrush(Qt::NoBrush);
  for (const StrategyConnection &edge : graph.edges) {
    const StrategyNode *from = graph.node(edge.fromNodeID);
    const StrategyNode *to = graph.node(edge.toNodeID);
    // An edge naming a node that is not in the graph is skipped, so there is no null pointer to
    // draw from.
    if (!from || !to)
      continue;
    // Wires leaving the selected source take the same highlight colour as its card.
    const QColor tint = selected && *selected == edge.fromNodeID ? AppPalette::ember : AppPalette::ocean;
    painter.setPen(QPen(withOpacity(tint, 0.7), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(strategyWirePath(strategyWireStart(*from), strategyWireEnd(*to)));
  }
  // Cards come after the wires so that they cover any wire passing beneath them.
  for (const StrategyNode &node : graph.nodes)
    paintCard(painter, node, selected && *selected == node.id);
}

void StrategyCanvasArea::mousePressEvent(QMouseEvent *event) {
  dragging_ = false;
  pressedNode_.reset();
  if (event->button() != Qt::LeftButton)
    return;
  // Stays empty on bare canvas, so the move and release that follow do nothing and a selected
  // source stays selected.
  pressedNode_ = nodeAt(event->position());
  pressPos_ = event->position();
}

void StrategyCanvasArea::mouseMoveEvent(QMouseEvent *event) {
  if (!pressedNode_)
    return;
  const QPointF delta = event->position() - pressPos_;
  // The press stays a click until the pointer is 10 points away in a straight line: an offset of
  // (6, 8) starts a drag, (6, 7) does not. Once dragging, the distance no longer matters, so the
  // card can be brought back close to where it started.
  if (!dragging_ && std::hypot(delta.x(), delta.y()) < 10)
    return;
  dragging_ = true;
  // The card's centre goes to the pointer, wherever on the card the press landed. Each move runs
  // through updateNode and commit, so the host is notified throughout the drag and not just at its
  // end.
  const StrategyPoint position = strategyDragPosition(event->position(), size());
  view_.updateNode(*pressedNode_, [position](StrategyNode &node) { node.position = position; });
}

void StrategyCanvasArea::mouseReleaseEvent(QMouseEvent *event) {
  // Decided before the state is cleared: a press that became a drag must not also count as a
  // wiring click.
  const std::optional<std::string> tapped = dragging_ ? std::nullopt : pressedNode_;
  pressedNode_.reset();
  dragging_ = false;
  if (tapped && event->button() == Qt::LeftButton)
    view_.handleTap(*tapped);
}

void StrategyCanvasArea::mouseDoubleClickEvent(QMouseEvent *event) {
  // The release that follows must not count as another click.
  pressedNode_.reset();
  dragging_ = false;
  if (event->button() != Qt::LeftButton)
    return;
  if (const auto id = nodeAt(event->position()))
    view_.openEditor(*id);
}

void StrategyCanvasArea::dragEnterEvent(QDragEnterEvent *event) {
  // Accepting here lets Qt go on to deliver the move and drop events; drags without the node-kind
  // type are left unaccepted.
  if (event->mimeData()->hasFormat(kDragType))
    event->acceptProposedAction();
}

void StrategyCanvasArea::dragMoveEvent(QDragMoveEvent *event) {
  if (event->mimeData()->hasFormat(kDragType))
    event->acceptProposedAction();
}

bool StrategyCanvasArea::dropKind(const QMimeData &data, QPointF point) {
  // A payload that yields no kind leaves the graph untouched, and dropEvent then ignores the drop.
  const auto kind = strategyNodeKindFromDragPayload(data.data(kDragType).toStdString());
  if (!kind)
    return false;
  view_.addNode(*kind, strategyDropPosition(point, size()));
  return true;
}

void StrategyCanvasArea::dropEvent(QDropEvent *event) {
  if (!dropKind(*event->mimeData(), event->position())) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

// --- view ---

StrategyCanvasView::StrategyCanvasView(StrategyGraphBinding graph, std::function<void(const StrategyGraph &)> onChange,
                                       QWidget *parent)
    : QWidget(parent), binding_(std::move(graph)), onChange_(std::move(onChange)) {
  auto *rail = new QWidget(this);
  rail->setFixedWidth(180);
  auto *railLayout = new QVBoxLayout(rail);
  railLayout->setContentsMargins(0, 0, 0, 0);
  railLayout->setSpacing(10);
  QFont headingFont = AppType::sectionLabel();
  headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  railLayout->addWidget(styledLabel(QStringLiteral("Palette"), headingFont, AppPalette::mutedText, rail));
  for (StrategyNodeKind kind : kPaletteKinds) {
    // The rail owns the items through Qt's parent relation; the vector merely lists them in
    // palette order.
    auto *item = new StrategyPaletteItem(kind, rail);
    paletteItems_.push_back(item);
    railLayout->addWidget(item);
  }
  QLabel *hint = styledLabel(QStringLiteral("Drag nodes onto the canvas, then click a source node followed by a target "
                                            "node to wire them together."),
                             systemFont(11, QFont::Normal), AppPalette::mutedText, rail);
  hint->setWordWrap(true);
  hint->setContentsMargins(0, 8, 0, 0);
  railLayout->addWidget(hint);
  railLayout->addStretch(1);

  canvas_ = new StrategyCanvasArea(*this, this);

  auto *row = new QHBoxLayout;
  row->setSpacing(14);
  row->addWidget(rail, 0, Qt::AlignTop);
  row->addWidget(canvas_, 1, Qt::AlignTop);

  bannerBox_ = new QWidget(this);
  bannerLayout_ = new QVBoxLayout(bannerBox_);
  bannerLayout_->setContentsMargins(0, 0, 0, 0);
  bannerLayout_->setSpacing(14);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  layout->addLayout(row);
  layout->addWidget(bannerBox_);
  // Has to come last: refresh uses the banner box, its layout and the canvas created above.
  refresh();
}

// The QPointer turns null by itself when the sheet is destroyed, so no dangling pointer is
// returned.
StrategyNodeEditor *StrategyCanvasView::nodeEditor() const { return editor_.data(); }

std::vector<PremiumStatusBanner *> StrategyCanvasView::banners() const {
  // Looks at direct children only, so widgets nested inside a banner are not searched.
  const auto found = bannerBox_->findChildren<PremiumStatusBanner *>(Qt::FindDirectChildrenOnly);
  return {found.begin(), found.end()};
}

void StrategyCanvasView::refresh() {
  std::vector<std::string> issues = binding_.get().validationErrors();
  // Banners are rebuilt only when the issue texts or their order differ. A node drag refreshes on
  // every move, and this keeps the same widgets in place while the issues stay the same.
  if (issues != shownIssues_) {
    for (PremiumStatusBanner *banner : banners())
      delete banner;
    for (const std::string &issue : issues)
      bannerLayout_->addWidget(new PremiumStatusBanner(QStringLiteral("Graph issue"), QString::fromStdString(issue),
                                                        AppPalette::danger, bannerBox_));
    bannerBox_->setVisible(!issues.empty());
    shownIssues_ = std::move(issues);
  }
  // Outside the comparison because positions, wires and the selection can change while the issues
  // do not.
  canvas_->update();
}

void StrategyCanvasView::commit(const StrategyGraph &graph) {
  // The order matters: refresh reads the graph back through the binding, so the new one must be
  // stored first.
  binding_.set(graph);
  refresh();
  // The callback is optional. It is given the graph as read back from the binding, so it sees what
  // the host actually stored.
  if (onChange_)
    onChange_(binding_.get());
}

void StrategyCanvasView::addNode(StrategyNodeKind kind, StrategyPoint topLeft) {
  StrategyGraph graph = binding_.get();
  StrategyNode node;
  node.id = uuidUpper();
  node.type = kind;
  node.position = topLeft;
  node.title = std::string(displayName(kind));
  // A constant starts with a number to show and edit; the other kinds start empty, so their cards
  // have no value line.
  node.value = kind == StrategyNodeKind::constant ? "1.0" : "";
  graph.nodes.push_back(std::move(node));
  commit(graph);
}

void StrategyCanvasView::updateNode(const std::string &id, const std::function<void(StrategyNode &)> &mutate) {
  StrategyGraph graph = binding_.get();
  for (StrategyNode &node : graph.nodes) {
    if (node.id != id)
      continue;
    // Changes the local copy; the host sees nothing until commit. The return ends the search at
    // the first match.
    mutate(node);
    commit(graph);
    return;
  }
}

void StrategyCanvasView::handleTap(const std::string &nodeID) {
  // The first click only selects a source. With A selected, clicking B tries to wire A to B, while
  // clicking A again just drops the selection.
  if (!selectedOutputNodeID_) {
    selectedOutputNodeID_ = nodeID;
    canvas_->update();
    return;
  }
  // Copied out because the reset on the next line destroys the string held in the optional.
  const std::string source = *selectedOutputNodeID_;
  selectedOutputNodeID_.reset();
  canvas_->update();
  if (source == nodeID)
    return;
  StrategyGraph graph = binding_.get();
  // The host may have removed the source between the two clicks; the selection is already cleared,
  // so the click ends here.
  if (!graph.node(source))
    return;
  // Works on the local copy, so a new wire reaches the host only through the commit below.
  if (graph.connectFirstAvailableInput(source, nodeID)) {
    commit(graph);
    return;
  }
  binding_.set(graph);
  // A second source takes over the selection; a full or unsuitable target drops it.
  const StrategyNode *target = graph.node(nodeID);
  if (target && inputSlots(target->type).empty())
    selectedOutputNodeID_ = nodeID;
  // Repaints with whatever selection the lines above have left.
  refresh();
}

void StrategyCanvasView::openEditor(const std::string &nodeID) {
  const StrategyGraph graph = binding_.get();
  const StrategyNode *node = graph.node(nodeID);
  if (!node)
    return;
  editingNode_ = *node;
  // A sheet from an earlier call is replaced. deleteLater postpones its destruction to the event
  // loop, in case this call came from one of its own handlers.
  if (editor_)
    editor_->deleteLater();
  // The view is the sheet's parent and destroys it along with itself, so the captured this stays
  // valid while the sheet can call back.
  editor_ = new StrategyNodeEditor(*node, [this](const StrategyNode &edited) { saveEditedNode(edited); }, this);
  // finished is emitted for accepting and for cancelling alike, so editingNode_ is cleared either
  // way.
  connect(editor_, &QDialog::finished, this, [this] { editingNode_.reset(); });
  // open() shows the sheet window-modal and returns at once; edits arrive later through the
  // callback.
  editor_->open();
}

void StrategyCanvasView::saveEditedNode(const StrategyNode &edited) {
  // Fetched anew rather than kept from openEditor, so changes made to other nodes while the sheet
  // was open survive the save.
  StrategyGraph graph = binding_.get();
  for (StrategyNode &node : graph.nodes) {
    if (node.id != edited.id)
      continue;
    node = edited;
    commit(graph);
    return;
  }
}

} // namespace lv
