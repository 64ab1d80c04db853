// The clickable cards of the watchlists screen: a saved list's row, a template card and the undo toast.
#include "app/watchlists/WatchlistCards.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/FocusRing.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/TokenCloud.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

namespace {

// Three widgets that paint their own rounded surface and leave text and symbols to child widgets
// in a layout. The row and the template card are buttons, so a click on them comes out through the
// usual button signals, while the toast is a plain widget acted on through its Undo button. The
// row also animates: pointer events choose a target look, the animator moves towards it and each
// change asks for a repaint. A row's list and selection are fixed at construction, so a change to
// either needs a new row.
constexpr int kRowHoverMs = 150;
constexpr std::size_t kRowTickerLimit = 6;

QString cardText(const std::string &text) { return QString::fromStdString(text); }

} // namespace

WatchlistRow::WatchlistRow(const Watchlist &list, bool selected, QWidget *parent)
    : QAbstractButton(parent), id_(list.id), selected_(selected), animator_(new LookAnimator(SurfaceLook{}, this)) {
  pressOnReturn(*this);
  setObjectName(cardText("watchlist_row_" + list.id));
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(cardText(list.name));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(14, 12, 14, 12);
  stack->setSpacing(10);
  auto *top = new QHBoxLayout();
  top->setSpacing(8);
  auto *name = new NameLabel(cardText(list.name), systemFont(16, QFont::DemiBold), AppPalette::ice, this);
  name->setObjectName("watchlist_row_name");
  top->addWidget(name, 1);
  auto *count = new InsightTag(QString::number(list.tickers.size()) + " NAMES", AppPalette::ocean, TagStyle::solid, this);
  count->setObjectName("watchlist_row_count");
  top->addWidget(count, 0, Qt::AlignVCenter);
  stack->addLayout(top);
  // Only the chips are capped: a list of 9 tickers shows six of them while its tag still reads 9
  // NAMES, and a list of 2 shows both.
  const auto shown = std::min(list.tickers.size(), kRowTickerLimit);
  QStringList shownTickers;
  for (std::size_t i = 0; i < shown; ++i)
    shownTickers.append(cardText(list.tickers[i]));
  auto *cloud = new TokenCloud(shownTickers, AppPalette::ember, {GridColumn::adaptive(84)}, this);
  cloud->setObjectName("watchlist_row_tickers");
  stack->addWidget(cloud);

  // The animator starts from a default look, so the row's resting look is set here with no
  // duration. Without it a selected row would not look selected until the pointer had crossed it.
  animator_->animateTo(lookFor(false), 0);
  // update() is overloaded, so qOverload<>() is needed to name the version without arguments.
  connect(animator_, &LookAnimator::changed, this, qOverload<>(&QWidget::update));
}

// Selection wins over hover: a selected row gets the same look either way, so the pointer changes
// nothing visible on it. On other rows only the fill differs, and the outline stays as it is.
SurfaceLook WatchlistRow::lookFor(bool hovered) const {
  SurfaceLook look;
  look.cornerRadius = 12;
  if (selected_) {
    look.fill = white(0.12);
    look.stroke = withOpacity(AppPalette::ember, 0.6);
    look.strokeWidth = 1.5;
    return look;
  }
  look.fill = hovered ? withOpacity(AppPalette::steel, 0.15) : white(0.06);
  look.stroke = white(0.08);
  look.strokeWidth = 1;
  return look;
}

// This is the look being moved towards, not the one on screen, so it is already the hover look
// when the pointer has just entered.
const SurfaceLook &WatchlistRow::targetLook() const { return animator_->target(); }

QSize WatchlistRow::sizeHint() const { return layout()->sizeHint(); }
QSize WatchlistRow::minimumSizeHint() const { return layout()->minimumSize(); }

void WatchlistRow::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintSurface(painter, QRectF(rect()), animator_->current());
  // Drawn after the surface so that the fill does not cover it, and with the same radius so that
  // it follows the corners.
  paintFocusRing(painter, *this, animator_->current().cornerRadius);
}

void WatchlistRow::enterEvent(QEnterEvent *event) {
  QAbstractButton::enterEvent(event);
  hovered_ = true;
  animator_->animateTo(lookFor(true), kRowHoverMs);
  // Emitted last, so a listener that asks for isHovered() or targetLook() already gets the new
  // state.
  emit hoverChanged(true);
}

void WatchlistRow::leaveEvent(QEvent *event) {
  QAbstractButton::leaveEvent(event);
  hovered_ = false;
  animator_->animateTo(lookFor(false), kRowHoverMs);
  emit hoverChanged(false);
}

WatchlistTemplateCard::WatchlistTemplateCard(const QString &name, const QString &tickers, const QColor &tint,
                                             QWidget *parent)
    : QAbstractButton(parent), tint_(tint) {
  pressOnReturn(*this);
  setCursor(Qt::PointingHandCursor);
  // Uses the ticker text as it was passed in, without the invisible breaks that the displayed copy
  // gets below.
  setAccessibleName("Use template: " + name + ". Tickers: " + tickers + ".");
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(10);
  stack->addWidget(new InsightTag("TEMPLATE", tint, TagStyle::solid, this), 0, Qt::AlignLeft);
  stack->addWidget(makeLabel(name, systemFont(16, QFont::DemiBold), AppPalette::ice, this));
  // The tickers are joined without spaces: an invisible break after each comma lets them wrap
  // there instead of running past the card.
  QString breakable = tickers;
  breakable.replace(QLatin1Char(','), QStringLiteral(",\u200B"));
  QLabel *tickerText = makeLabel(breakable, systemFont(12, QFont::Normal), AppPalette::mutedText, this);
  tickerText->setWordWrap(true);
  stack->addWidget(tickerText);
  // Takes up any spare height, so the tag, name and tickers stay together at the top of a card
  // that is taller than its text.
  stack->addStretch(1);
}

// The preferred height is worked out for a width of 200; at other widths a parent layout can ask
// heightForWidth(), since the wrapped tickers need more lines in a narrower card.
QSize WatchlistTemplateCard::sizeHint() const { return {200, heightForWidth(200)}; }
QSize WatchlistTemplateCard::minimumSizeHint() const { return {200, 140}; }

// The floor gives cards with little text a common height: a layout that needs 96 yields 140, one
// that needs 170 yields 170. It also absorbs the -1 that a Qt layout returns when its height does
// not depend on width.
int WatchlistTemplateCard::heightForWidth(int width) const { return std::max(140, layout()->heightForWidth(width)); }

void WatchlistTemplateCard::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  SurfaceLook look;
  look.fill = white(0.06);
  look.stroke = withOpacity(tint_, 0.4);
  look.cornerRadius = 12;
  paintSurface(painter, QRectF(rect()), look);
  paintFocusRing(painter, *this, look.cornerRadius);
}

WatchlistUndoToast::WatchlistUndoToast(QWidget *parent) : QWidget(parent) {
  setObjectName("watchlist_undo_toast");
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 12, 12);
  row->setSpacing(14);
  auto *trash = new SymbolView("trash", 16, AppPalette::danger, SymbolWeight::regular, this);
  trash->setAccessibleName(QString()); // decorative
  row->addWidget(trash, 0, Qt::AlignVCenter);
  message_ = makeLabel(QString(), systemFont(13, QFont::Normal), AppPalette::ice, this);
  // The toast is as wide as its place; the message fits itself to what is left.
  message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(message_, 1);
  undo_ = new PremiumButton("Undo", PremiumGhostButtonStyle{}, this);
  undo_->setObjectName("undo_watchlist_delete");
  row->addWidget(undo_, 0, Qt::AlignVCenter);
  SurfaceLook shadowLook;
  // Must match the corner radius in paintEvent(), or the shadow's corners would not line up with
  // the painted card.
  shadowLook.cornerRadius = 12;
  shadowLook.shadow = Elevation{black(0.35), 20, 10};
  (new SurfaceShadow(this))->setLook(shadowLook);
}

// The full name is kept because the label may hold only a shortened one; each resize shortens
// again from the full name, so a wider toast can show more of it.
void WatchlistUndoToast::setListName(const QString &name) {
  name_ = name;
  refreshMessage();
}

// Shortens only the name, so the words after it stay whole. The name gets the label's width less
// that of the opening quote and the closing words: with a label 300 wide and 130 taken by those,
// 170 is left. When the label is narrower than the fixed text the room would be negative, so it is
// held at 0.
void WatchlistUndoToast::refreshMessage() {
  const QString rest = QStringLiteral("\" will be deleted");
  const QFontMetrics metrics(message_->font());
  const int room = message_->width() - metrics.horizontalAdvance(QStringLiteral("\"") + rest);
  // Before the first layout the label has no width yet: the whole name, until it has one.
  const QString shown = message_->width() > 0 ? metrics.elidedText(name_, Qt::ElideRight, std::max(0, room)) : name_;
  message_->setText("\"" + shown + rest);
  // The full name is offered as a tooltip only when it was cut. Otherwise an empty string clears a
  // tooltip left by an earlier name or a narrower width.
  message_->setToolTip(shown == name_ ? QString() : plainToolTip(name_));
}

// Qt lets the layout handle the resize before this event arrives, so the message label already has
// its new width when the text is fitted again.
void WatchlistUndoToast::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  refreshMessage();
}

QString WatchlistUndoToast::message() const { return message_->text(); }

void WatchlistUndoToast::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  SurfaceLook look;
  look.fill = withOpacity(AppPalette::carbon, 0.96);
  look.stroke = withOpacity(AppPalette::danger, 0.35);
  look.cornerRadius = 12;
  paintSurface(painter, QRectF(rect()), look);
}

} // namespace lv
