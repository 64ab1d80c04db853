// The building blocks of the home page: the ticker field, promise and journey cards, guide rows and
// the adaptive grid the journeys sit in.
#include "app/shell/HomeCards.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/FocusRing.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/SurfacePainter.hpp"
#include "app/shell/ShellValues.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

namespace {

// Builds the child widgets of the home page in their constructors and leaves the decisions to the
// caller: the cards and rows take callbacks and run them on a click, and the ticker field hands
// out its line edit for the page to connect. Two widgets do more than build a layout. The ticker
// field watches its entry's focus so that the ring can be drawn around the whole well, and the
// grid lays its cells out again when a resize changes the number of columns. The local helpers
// convert text and give labels and links one look.
QString cardText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The colour and font go through makeLabel like the other labels; only the wrapping is added, so
// that long body text grows downwards instead of forcing its card wider.
QLabel *wrappingLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
  QLabel *label = makeLabel(text, font, color, parent);
  label->setWordWrap(true);
  return label;
}

// The card's title with its symbol before it, in one colour.
QWidget *cardSymbolLabel(const QString &title, const QString &symbol, int size, const QColor &color, QWidget *parent) {
  auto *holder = new QWidget(parent);
  auto *row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(new SymbolView(symbol, size, color, SymbolWeight::regular, holder), 0, Qt::AlignVCenter);
  row->addWidget(makeLabel(title, systemFont(size, QFont::DemiBold), color, holder), 0, Qt::AlignVCenter);
  // The stretch takes the spare width, which keeps symbol and title together at the leading edge.
  row->addStretch(1);
  holder->setAccessibleName(title);
  return holder;
}

// A button rather than a rich-text label, so it gives a clicked signal and can be reached by
// keyboard. Qt reads an ampersand in a button's text as a shortcut marker, hence mnemonicSafe
// around the title.
QPushButton *linkButton(const QString &title, QWidget *parent) {
  auto *link = new QPushButton(mnemonicSafe(title), parent);
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  link->setFont(systemFont(12, QFont::Normal));
  link->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; color: %1; }")
                          .arg(AppPalette::ocean.name()));
  return link;
}

} // namespace

// The width may range from 220 to 380, while the fixed vertical policy holds the height at what
// the row of symbol and entry asks for.
TickerSearchField::TickerSearchField(QWidget *parent) : QWidget(parent) {
  setMaximumWidth(380);
  setMinimumWidth(220);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(8);
  row->addWidget(new SymbolView("magnifyingglass", 14, AppPalette::mutedText, SymbolWeight::regular, this), 0,
                 Qt::AlignVCenter);
  edit_ = new QLineEdit(this);
  edit_->setObjectName("home_ticker_search");
  edit_->setPlaceholderText(QString::fromUtf8("Analyze a ticker \u2014 AAPL, SPY, BTC-USD"));
  edit_->setAccessibleName("Analyze a ticker");
  edit_->setFrame(false);
  edit_->setFont(systemFont(14, QFont::DemiBold));
  // The well behind it is the field's only background.
  edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; color: %1; }")
                           .arg(AppPalette::ice.name()));
  // The placeholder colour is a palette role of its own, which the style sheet above does not set.
  // Starting from the entry's current palette keeps its other roles as they are.
  QPalette palette = edit_->palette();
  palette.setColor(QPalette::PlaceholderText, withOpacity(AppPalette::mutedText, 0.8));
  edit_->setPalette(palette);
  // Focus events go to the entry, not to this widget, so they have to be watched from here;
  // eventFilter turns them into a repaint of the well.
  edit_->installEventFilter(this);
  row->addWidget(edit_, 1);
}

// Only watches: the event is passed on to the base class, so the entry still handles its own focus
// change. update() merely schedules the repaint, and paintEvent then asks the entry whether it has
// the focus.
bool TickerSearchField::eventFilter(QObject *watched, QEvent *event) {
  // The well wears the entry's focus.
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    update();
  return QWidget::eventFilter(watched, event);
}

// Asks for the full maximum width, 380, so a roomy row shows the field at its widest; a tight one
// can shrink it down to the minimum of 220. The height is still the layout's.
QSize TickerSearchField::sizeHint() const { return {maximumWidth(), QWidget::sizeHint().height()}; }

void TickerSearchField::paintEvent(QPaintEvent *) {
  SurfaceLook look;
  look.cornerRadius = 8;
  look.fill = white(0.08);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintSurface(painter, rect(), look);
  if (edit_->hasFocus())
    paintFocusRing(painter, QRectF(rect()), look.cornerRadius);
}

// The links are made in the order of the items given. An empty list leaves just the title and
// text.
PromiseCard::PromiseCard(const QString &title, const QString &symbol, const QString &text,
                         const std::vector<SidebarItem> &items, std::function<void(SidebarItem)> onLink,
                         QWidget *parent)
    : QWidget(parent) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(12);
  stack->addWidget(cardSymbolLabel(title, symbol, 16, AppPalette::ice, this));
  stack->addWidget(wrappingLabel(text, systemFont(12, QFont::Normal), AppPalette::mutedText, this));
  auto *links = new QHBoxLayout;
  links->setSpacing(6);
  for (const SidebarItem item : items) {
    QPushButton *link = linkButton(cardText(lv::title(item)), this);
    // Each link holds its own copy of the callback and of its item, because both the loop variable
    // and the constructor's argument are gone by the time of a click. An empty callback would
    // throw when called, so the caller has to pass a real one.
    connect(link, &QAbstractButton::clicked, this, [onLink, item] { onLink(item); });
    links->addWidget(link);
  }
  links->addStretch(1);
  stack->addLayout(links);
  stack->addStretch(1);
}

JourneyCard::JourneyCard(const QString &step, const QString &detail, const QString &action, const QString &identifier,
                         std::function<void()> perform, QWidget *parent)
    : QWidget(parent) {
  setMinimumHeight(130);
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(12);
  stack->addWidget(makeLabel(step, systemFont(14, QFont::DemiBold), AppPalette::ice, this));
  stack->addWidget(wrappingLabel(detail, systemFont(12, QFont::Normal), AppPalette::mutedText, this));
  // The stretch between text and button pushes the button to the foot, so buttons of cards with
  // equal height line up however long their texts are.
  stack->addStretch(1);
  button_ = new PremiumButton(action, PremiumGhostButtonStyle{}, this);
  button_->setObjectName(identifier);
  connect(button_, &QAbstractButton::clicked, this, [perform = std::move(perform)] { perform(); });
  stack->addWidget(button_, 0, Qt::AlignLeft);
}

// The guide's texts are copied into labels here and the reference is not kept, so the entry need
// not outlive the constructor.
GuideRow::GuideRow(SidebarItem item, const SidebarGuide &guide, std::function<void()> onOpen, QWidget *parent)
    : QWidget(parent) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(16);
  auto *symbol = new SymbolView(cardText(lv::symbol(item)), 16, AppPalette::ocean, SymbolWeight::regular, this);
  auto *symbolFrame = new QWidget(this);
  // The fixed width makes the titles of successive rows start at the same place, whatever the
  // width of each symbol.
  symbolFrame->setFixedWidth(24);
  auto *centred = new QHBoxLayout(symbolFrame);
  centred->setContentsMargins(0, 0, 0, 0);
  centred->addWidget(symbol, 0, Qt::AlignHCenter | Qt::AlignTop);
  row->addWidget(symbolFrame, 0, Qt::AlignTop);

  auto *texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(makeLabel(cardText(title(item)), systemFont(13, QFont::DemiBold), AppPalette::ice, this));
  texts->addWidget(wrappingLabel(cardText(guide.purpose), systemFont(12, QFont::Normal), AppPalette::mutedText, this));
  texts->addWidget(wrappingLabel(QStringLiteral("Example: ") + cardText(guide.example), systemFont(11, QFont::Normal),
                                 withOpacity(AppPalette::ice, 0.7), this));
  // The texts take all width left by the symbol and the button, which keeps the buttons at the
  // trailing edge.
  row->addLayout(texts, 1);

  auto *open = new PremiumButton(cardText(guide.action), PremiumGhostButtonStyle{}, this);
  open->setObjectName(QStringLiteral("guide_") + cardText(toRaw(item)));
  connect(open, &QAbstractButton::clicked, this, [onOpen = std::move(onOpen)] { onOpen(); });
  row->addWidget(open, 0, Qt::AlignTop);
}

void GuideRow::paintEvent(QPaintEvent *) {
  SurfaceLook look;
  look.cornerRadius = 8;
  look.fill = AppSurface::s1;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintSurface(painter, rect(), look);
}

AdaptiveGrid::AdaptiveGrid(int minimumWidth, int spacing, QWidget *parent)
    : QWidget(parent), minimumWidth_(minimumWidth), spacing_(spacing) {
  // The width is the parent's to give; the number of columns follows it, not the other way round.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setHorizontalSpacing(spacing);
  grid_->setVerticalSpacing(spacing);
  // The column count starts at 0, so this call gets past the early return in arrange and the grid
  // has one column before its first resize.
  arrange(1);
}

// Takes the cell as a child, and keeps a plain pointer to it that arrange uses on every new
// layout; a cell must therefore not be deleted while the grid is in use.
void AdaptiveGrid::addCell(QWidget *cell) {
  cell->setParent(this);
  cells_.push_back(cell);
  const int columns = columns_;
  // With the count unchanged arrange would return at once and the new cell would never be placed.
  // Zeroing it forces a full layout at the same number of columns.
  columns_ = 0;
  arrange(columns);
}

void AdaptiveGrid::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  arrange(adaptiveColumnCount(width(), minimumWidth_, spacing_));
}

// Places the cells row by row in the order they were added. The column count must be at least 1,
// since it is the divisor below.
void AdaptiveGrid::arrange(int columns) {
  if (columns == columns_)
    return;
  for (QWidget *cell : cells_)
    grid_->removeWidget(cell);
  // Runs over the old and the new columns alike, because QGridLayout remembers a column's stretch
  // after its widgets leave. Going from 3 columns to 2, column 2 is reset to 0; otherwise it would
  // go on claiming a third of the width.
  for (int column = 0; column < std::max(columns_, columns); ++column)
    grid_->setColumnStretch(column, column < columns ? 1 : 0);
  columns_ = columns;
  for (std::size_t index = 0; index < cells_.size(); ++index) {
    const int position = static_cast<int>(index);
    // With 3 columns, index 4 lands in row 4 / 3 = 1 and column 4 % 3 = 1.
    grid_->addWidget(cells_[index], position / columns, position % columns);
  }
}

} // namespace lv
