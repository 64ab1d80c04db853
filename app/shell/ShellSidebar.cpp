// The sidebar column of the main window: the product header, six sections of rows and the footer card.
#include "app/shell/ShellSidebar.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/FocusRing.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/SurfacePainter.hpp"
#include "app/shell/ShellValues.hpp"
#include "app/shell/SidebarFooterView.hpp"

#include <QFrame>
#include <QFocusEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lv {

namespace {

// Builds the sidebar column and paints its rows by hand. A click runs from a row through onSelect_
// to the owner, and nothing is marked until the owner calls setSelected, which goes over rows_ and
// lets each row repaint itself. buildSections fills rows_ while the constructor runs, so row and
// setSelected can be used as soon as the sidebar exists. Each row keeps its own selected, hover
// and keyboard focus flags, and its paintEvent reads them.
QString sidebarText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr int kRowHeight = 26;
constexpr int kRowSymbolSize = 15;
constexpr int kRowPaddingX = 10;
constexpr int kRowGap = 8;

QFont rowFont() { return systemFont(13, QFont::Normal); }

} // namespace

// The object name comes from sidebarIdentifier, so it follows the item's title, and a changed
// title changes the name other code would find the row by.
SidebarRow::SidebarRow(SidebarItem item, QWidget *parent) : QAbstractButton(parent), item_(item) {
  pressOnReturn(*this);
  setObjectName(QString::fromStdString(sidebarIdentifier(item)));
  setText(sidebarText(title(item)));
  setToolTip(sidebarText(sidebarTooltip(item)));
  setAccessibleName(text());
  setFont(rowFont());
  setCursor(Qt::PointingHandCursor);
  // Tab reaches the row but a mouse click does not move focus to it, so clicking through the
  // sidebar leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarRow::setSelected(bool selected) {
  // ShellSidebar::setSelected calls this on every row, so without the early return each selection
  // change would repaint the whole list instead of the rows that changed.
  if (selected_ == selected)
    return;
  selected_ = selected;
  update();
}

QSize SidebarRow::sizeHint() const {
  // The fixed part is 2 * 10 + 15 + 8 = 43 pixels, and the title's full width is added to it.
  const int width = 2 * kRowPaddingX + kRowSymbolSize + kRowGap + fontMetrics().horizontalAdvance(text());
  return {width, kRowHeight};
}

// The title is left out, which gives 35 pixels, so a long title never forces the column wider;
// paintEvent shortens it instead.
QSize SidebarRow::minimumSizeHint() const { return {2 * kRowPaddingX + kRowSymbolSize, kRowHeight}; }

void SidebarRow::enterEvent(QEnterEvent *event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void SidebarRow::leaveEvent(QEvent *event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// The reason for a focus change is known only inside this event, so it is kept for showsFocusRing.
// Focus that comes back for another reason, such as the window being activated, clears the flag.
void SidebarRow::focusInEvent(QFocusEvent *event) {
  // A window's first focus lands on the first row; only Tab, Backtab and the like earn a ring.
  keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  update();
  QAbstractButton::focusInEvent(event);
}

void SidebarRow::focusOutEvent(QFocusEvent *event) {
  keyboardFocus_ = false;
  update();
  QAbstractButton::focusOutEvent(event);
}

void SidebarRow::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  SurfaceLook look;
  look.cornerRadius = 6;
  // Selection wins over hover, so pointing at the selected row does not change its fill. A row
  // that is neither selected, hovered nor pressed gets no fill.
  if (selected_)
    look.fill = withOpacity(AppPalette::accent, 0.24);
  else if (hovered_ || isDown())
    look.fill = AppSurface::s2;
  paintSurface(painter, rect(), look);
  if (showsFocusRing())
    lv::paintFocusRing(painter, QRectF(rect()), 6);

  const QPixmap glyph =
      symbolPixmap(sidebarText(symbol(item_)), kRowSymbolSize, AppPalette::ice, SymbolWeight::regular, devicePixelRatioF());
  const int symbolTop = (height() - kRowSymbolSize) / 2;
  painter.drawPixmap(QPoint(kRowPaddingX, symbolTop), glyph);
  const int textLeft = kRowPaddingX + kRowSymbolSize + kRowGap;
  // Text starts at 10 + 15 + 8 = 33, so a row 232 wide leaves 232 - 33 - 10 = 189 for the title.
  // The lower bound of 0 keeps a very narrow row from producing a negative width.
  const QRect textArea(textLeft, 0, std::max(0, width() - textLeft - kRowPaddingX), height());
  painter.setFont(font());
  painter.setPen(AppPalette::ice);
  painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textArea.width()));
}

ShellSidebar::ShellSidebar(std::function<void(SidebarItem)> onSelect, SidebarFooterView *footer, QWidget *parent)
    : QWidget(parent), onSelect_(std::move(onSelect)), footer_(footer) {
  setObjectName("sidebar");
  setMinimumWidth(kSidebarMinimumWidth);
  setMaximumWidth(kSidebarMaximumWidth);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildHeader());
  // The stretch of 1 hands all spare height to the list, while the header and footer keep their
  // own.
  column->addWidget(buildSections(), 1);
  // The footer stays pinned below the list while the list scrolls.
  auto *footerHolder = new QWidget(this);
  auto *footerPadding = new QVBoxLayout(footerHolder);
  footerPadding->setContentsMargins(12, 12, 12, 12);
  // The caller builds the footer and must not pass null. From here it belongs to the holder and is
  // destroyed with the sidebar.
  footer_->setParent(footerHolder);
  footerPadding->addWidget(footer_);
  column->addWidget(footerHolder);
}

QWidget *ShellSidebar::buildHeader() {
  auto *header = new QWidget(this);
  header->setObjectName("sidebar_header");
  header->setAccessibleName("Lumbrevault");
  auto *stack = new QVBoxLayout(header);
  stack->setContentsMargins(16, 12, 16, 8);
  stack->setSpacing(4);
  QLabel *name = makeLabel(QStringLiteral("Lumbrevault").toUpper(), tracked(monospacedFont(15, QFont::Medium), 1.8),
                           AppPalette::ice, header);
  name->setObjectName("sidebar_product_name");
  stack->addWidget(name, 0, Qt::AlignLeft);
  auto *rule = new QFrame(header);
  rule->setFixedHeight(1);
  // A QFrame without a frame style draws nothing of its own, so the line is simply its background,
  // filled with the Window colour set below.
  rule->setAutoFillBackground(true);
  QPalette palette = rule->palette();
  palette.setColor(QPalette::Window, AppSurface::border);
  rule->setPalette(palette);
  stack->addWidget(rule);
  return header;
}

QWidget *ShellSidebar::buildSections() {
  auto *list = new QWidget(this);
  list->setObjectName("sidebar_list");
  auto *stack = new QVBoxLayout(list);
  stack->setContentsMargins(10, 4, 10, 8);
  stack->setSpacing(2);
  bool first = true;
  for (const SidebarSection section : allSidebarSections()) {
    if (!first)
      stack->addSpacing(6);
    first = false;
    QLabel *header = makeLabel(sidebarText(title(section)), tracked(AppType::sectionLabel(), 0.8),
                               withOpacity(AppPalette::mutedText, 0.65), list);
    header->setObjectName(QStringLiteral("sidebar_section_") + sidebarText(toRaw(section)));
    header->setContentsMargins(kRowPaddingX, 4, 0, 2);
    stack->addWidget(header);
    for (const SidebarItem item : items(section)) {
      auto *entry = new SidebarRow(item, list);
      // The handler holds its own copy of the item, because the loop variable is gone when a click
      // arrives. It does not mark the row; if the owner turns the selection down, the old row
      // stays marked.
      connect(entry, &QAbstractButton::clicked, this, [this, item] {
        if (onSelect_)
          onSelect_(item);
      });
      // emplace keeps the first row for an item, so setSelected and row rely on each item standing
      // in one section only.
      rows_.emplace(item, entry);
      stack->addWidget(entry);
    }
  }
  // Takes up the leftover height, so in a tall window the rows stay together at the top.
  stack->addStretch(1);

  auto *area = new QScrollArea(this);
  area->setWidget(list);
  // The list follows the viewport's width, so rows shrink and shorten their titles; with the
  // horizontal bar off, anything wider could not be reached.
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The handle colour is written with its alpha, which the default form of QColor::name would
  // drop.
  area->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                                     "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
                                     "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                                     "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                                     "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
                          .arg(AppSurface::borderStrong.name(QColor::HexArgb)));
  return area;
}

// Marks every row first and moves focus afterwards. The old row's ring is read before setFocus
// takes its focus away, and is passed on as a Tab reason, which focusInEvent turns back into a
// ring on the new row. If no row already has focus, none is taken from elsewhere in the window,
// and an item without a row leaves focus where it is.
void ShellSidebar::setSelected(SidebarItem item) {
  SidebarRow *focusedElsewhere = nullptr;
  for (const auto &[rowItem, entry] : rows_) {
    entry->setSelected(rowItem == item);
    if (rowItem != item && entry->hasFocus())
      focusedElsewhere = entry;
  }
  // Keyboard focus left on another row would outline a row that is not the one shown; it follows
  // the selection, ring and all.
  if (focusedElsewhere)
    if (SidebarRow *chosen = row(item))
      chosen->setFocus(focusedElsewhere->showsFocusRing() ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

// Returns null for an item that no section lists.
SidebarRow *ShellSidebar::row(SidebarItem item) const {
  const auto found = rows_.find(item);
  return found == rows_.end() ? nullptr : found->second;
}

void ShellSidebar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), AppPalette::carbon);
  // The divider covers the last pixel column: x 281 when the sidebar is 282 wide.
  painter.fillRect(QRect(width() - 1, 0, 1, height()), AppSurface::border);
}

} // namespace lv
