// Walks a laid-out window and names what it cuts: text that needs more room than its widget has, and
// widgets that lie outside the part of the window the user can see or scroll to.
#include "tests/app/shell/LayoutAudit.hpp"

#include "app/kit/ElidingComboBox.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumStatusBanner.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStyleOptionToolButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

#include <climits>
#include <cmath>
#include <optional>

namespace lv::testing {

namespace {

// Rounding of fractional text widths: a pixel either way is no cut.
constexpr int kSlack = 1;
// A title, a choice, a tag or a summary line: text this short is meant to show whole. Longer text
// (a note, a snippet) may stop at its line limit.
constexpr int kShortText = 48;
// Fewer characters than this a line, and a wrapping label reads as a column of single words.
constexpr int kLeastWrapCharacters = 14;
// How far an open list's frame may stand past the window it opens from.
constexpr int kPopupFrame = 4;
// A cut name is recognised by this many of its first characters.
constexpr int kNamePrefix = 8;

std::string quoted(const QString &text) {
  QString line = text.simplified();
  if (line.size() > 70)
    line = line.left(67) + "...";
  return "'" + line.toStdString() + "'";
}

std::string sizeText(QSize size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); }

bool exceeds(QSize need, QSize room) {
  return need.width() > room.width() + kSlack || need.height() > room.height() + kSlack;
}

// Labels and drop-downs of the kit that wrap to a line limit, shrink or elide on purpose.
// Tags draw their text themselves, inside their padding; what they leave out is checked as elision.
bool elidesByDesign(const QWidget &widget) {
  return widget.inherits("lv::LineLimitedLabel") || widget.inherits("lv::FittingLabel") ||
         widget.inherits("lv::ElidingComboBox") || widget.inherits("lv::InsightTag");
}

// Qt's own parts of compound widgets (viewports, the line edit inside a spin box and so on).
bool isQtInternal(const QWidget &widget) { return widget.objectName().startsWith("qt_"); }

bool isRichText(const QLabel &label) {
  return label.textFormat() == Qt::RichText ||
         (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
}

// The size the label's text takes at the label's width (wrapped labels) or on one line.
QSize labelTextNeed(const QLabel &label, const QRect &area) {
  if (isRichText(label)) {
    QTextDocument document;
    document.setDefaultFont(label.font());
    document.setDocumentMargin(0);
    document.setHtml(label.text());
    if (label.wordWrap())
      document.setTextWidth(area.width());
    return {static_cast<int>(std::ceil(document.idealWidth())), static_cast<int>(std::ceil(document.size().height()))};
  }
  const QFontMetrics metrics(label.font());
  if (!label.wordWrap())
    return metrics.size(Qt::TextExpandTabs, label.text());
  return metrics.boundingRect(QRect(0, 0, std::max(area.width(), 1), INT_MAX / 2), Qt::TextWordWrap | Qt::AlignLeft,
                              label.text())
      .size();
}

void auditLabel(const QLabel &label, std::set<std::string> &findings) {
  if (label.text().isEmpty() || elidesByDesign(label))
    return;
  QRect area = label.contentsRect();
  const int margin = label.margin();
  area.adjust(margin, margin, -margin, -margin);
  if (label.indent() > 0)
    area.adjust(label.indent(), 0, 0, 0);
  const QSize need = labelTextNeed(label, area);
  if (exceeds(need, area.size()))
    findings.insert(describeWidget(label) + ": text " + quoted(label.text()) + " needs " + sizeText(need) + ", has " +
                    sizeText(area.size()));
}

// A button that lays out labels of its own is checked through them.
void auditButton(const QAbstractButton &button, std::set<std::string> &findings) {
  if (button.layout())
    return;
  const QSize need = button.sizeHint();
  if (need.isValid() && exceeds(need, button.size()))
    findings.insert(describeWidget(button) + ": text " + quoted(button.text()) + " needs " + sizeText(need) + ", has " +
                    sizeText(button.size()));
}

void auditCombo(const QComboBox &combo, std::set<std::string> &findings) {
  if (combo.isEditable() || combo.currentText().isEmpty() || elidesByDesign(combo))
    return;
  QStyleOptionComboBox option;
  option.initFrom(&combo);
  option.editable = false;
  option.frame = combo.hasFrame();
  option.currentText = combo.currentText();
  option.currentIcon = combo.itemIcon(combo.currentIndex());
  option.iconSize = combo.iconSize();
  const QFontMetrics metrics(combo.font());
  QSize content(metrics.horizontalAdvance(combo.currentText()), metrics.height());
  if (!option.currentIcon.isNull())
    content.rwidth() += combo.iconSize().width() + 4;
  const QSize need = combo.style()->sizeFromContents(QStyle::CT_ComboBox, &option, content, &combo);
  if (need.width() > combo.width() + kSlack)
    findings.insert(describeWidget(combo) + ": choice " + quoted(combo.currentText()) + " needs width " +
                    std::to_string(need.width()) + ", has " + std::to_string(combo.width()));
}

// Text fields and the like: at least one line of their font must show.
void auditField(const QWidget &field, std::set<std::string> &findings) {
  const int need = QFontMetrics(field.font()).height();
  if (field.height() + kSlack < need)
    findings.insert(describeWidget(field) + ": height " + std::to_string(field.height()) + " is under one line (" +
                    std::to_string(need) + ")");
}

// A widget laid out smaller than it says it needs at least (its parts overlap or fall off).
void auditSqueeze(const QWidget &widget, std::set<std::string> &findings) {
  const QSize least = widget.minimumSizeHint();
  if (!least.isValid())
    return;
  // A layout that wraps states its least height for one width only; its labels are checked instead.
  const bool heightCounts = !(widget.layout() && widget.layout()->hasHeightForWidth());
  const bool narrow = least.width() > widget.width() + kSlack;
  const bool low = heightCounts && least.height() > widget.height() + kSlack;
  if (narrow || low)
    findings.insert(describeWidget(widget) + ": laid out at " + sizeText(widget.size()) + ", needs at least " +
                    sizeText(least));
}

bool isControl(const QWidget &widget) {
  return qobject_cast<const QLabel *>(&widget) || qobject_cast<const QAbstractButton *>(&widget) ||
         qobject_cast<const QComboBox *>(&widget) || qobject_cast<const QLineEdit *>(&widget) ||
         qobject_cast<const QAbstractSpinBox *>(&widget) || qobject_cast<const QTextEdit *>(&widget) ||
         qobject_cast<const QPlainTextEdit *>(&widget) || qobject_cast<const QAbstractItemView *>(&widget) ||
         (qobject_cast<const QAbstractSlider *>(&widget) && !qobject_cast<const QScrollBar *>(&widget));
}

bool hasVisibleChildWidget(const QWidget &widget) {
  for (const QObject *child : widget.children())
    if (const auto *childWidget = qobject_cast<const QWidget *>(child);
        childWidget && !childWidget->isWindow() && childWidget->isVisible())
      return true;
  return false;
}

// The part of the window the widget can be seen in or scrolled to: every frame between it and the
// window clips it, except along a direction in which a scroll area between them scrolls.
void auditPlace(const QWidget &widget, std::set<std::string> &findings) {
  const QWidget *window = widget.window();
  const QRect place(widget.mapTo(window, QPoint(0, 0)), widget.size());
  if (place.isEmpty())
    return;
  int left = INT_MIN, right = INT_MAX, top = INT_MIN, bottom = INT_MAX;
  bool freeX = false, freeY = false;
  for (const QWidget *frame = widget.parentWidget(); frame; frame = frame->parentWidget()) {
    const QRect area(frame->isWindow() ? QPoint(0, 0) : frame->mapTo(window, QPoint(0, 0)), frame->size());
    const auto *scroller = frame->parentWidget() ? qobject_cast<const QAbstractScrollArea *>(frame->parentWidget()) : nullptr;
    const bool viewport = scroller && scroller->viewport() == frame;
    if (!freeX && !(viewport && scroller->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)) {
      left = std::max(left, area.left());
      right = std::min(right, area.right());
    } else {
      freeX = true;
    }
    // The wheel scrolls a scroll area up and down even when it shows no scroll bar; sideways only a
    // visible bar does.
    if (!freeY && !viewport) {
      top = std::max(top, area.top());
      bottom = std::min(bottom, area.bottom());
    } else {
      freeY = true;
    }
    if (frame->isWindow())
      break;
  }
  const int cutX = std::max(0, left - place.left()) + std::max(0, place.right() - right);
  const int cutY = std::max(0, top - place.top()) + std::max(0, place.bottom() - bottom);
  if (cutX > kSlack || cutY > kSlack) {
    std::string what = describeWidget(widget);
    if (const auto *label = qobject_cast<const QLabel *>(&widget))
      what += " " + quoted(label->text());
    else if (const auto *button = qobject_cast<const QAbstractButton *>(&widget))
      what += " " + quoted(button->text());
    findings.insert(what + ": lies " + std::to_string(cutX) + "x" + std::to_string(cutY) +
                    " px outside the visible area of its window");
  }
}

// A page: a scroll area that scrolls up and down and spans most of its window's width. A strip that
// scrolls sideways on purpose (quotes, tools, a wide table) is narrower or does not scroll vertically.
bool isPage(const QScrollArea &area) {
  const QWidget *window = area.window();
  return area.viewport()->width() * 2 > window->width() &&
         (area.verticalScrollBar()->maximum() > 0 || area.viewport()->height() * 2 > window->height());
}

// A page that needs a sideways bar at this width hides part of every section beside the reader. One
// that only may scroll sideways lets a wheel or a touchpad shift its sections by what overflows
// within the slack, and hides from the place check whatever would lie past its right edge.
void auditPageWidth(const QScrollArea &area, std::set<std::string> &findings) {
  if (!isPage(area))
    return;
  const int overflow = area.horizontalScrollBar()->maximum();
  if (overflow > kSlack)
    findings.insert(describeWidget(area) + ": the page scrolls " + std::to_string(overflow) +
                    " px sideways; its content needs more width than the window gives it");
  else if (area.horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
    findings.insert(describeWidget(area) + ": the page may scroll sideways; its bar policy lets it");
}

// The tooltip as the user reads it: markup rendered, plain text as it is.
QString tipText(const QWidget &widget) {
  const QString tip = widget.toolTip();
  if (!Qt::mightBeRichText(tip))
    return tip;
  QTextDocument document;
  document.setHtml(tip);
  return document.toPlainText();
}

const QString *heldName(const QString &text, const AuditContext &context) {
  for (const QString &name : context.userNames)
    if (text.contains(name, Qt::CaseInsensitive))
      return &name;
  return nullptr;
}

// How many first characters `name` shares with another of the user's names: a start no longer
// than that may be the other name's, shown whole.
qsizetype sharedOpening(const QString &name, const AuditContext &context) {
  qsizetype shared = 0;
  for (const QString &other : context.userNames) {
    if (other.compare(name, Qt::CaseInsensitive) == 0)
      continue;
    qsizetype length = 0;
    while (length < std::min(name.size(), other.size()) &&
           name.at(length).toCaseFolded() == other.at(length).toCaseFolded())
      ++length;
    shared = std::max(shared, length);
  }
  return shared;
}

// The longest start of `name` that `text` holds, when it is long enough to be the name's alone.
qsizetype heldPrefix(const QString &text, const QString &name, const AuditContext &context) {
  const qsizetype least = std::max<qsizetype>(kNamePrefix, sharedOpening(name, context) + 1);
  for (qsizetype length = name.size() - 1; length >= least; --length)
    if (text.contains(name.left(length), Qt::CaseInsensitive))
      return length;
  return 0;
}

struct Elision {
  QString whole;
  QString shown;
  bool squeezed = false; // shows fewer lines than its limit allows
  bool oneLine = false;  // a one-line label or drop-down: what it cuts is gone, however long
};

// What a kit widget that elides by design leaves out at its current size.
std::optional<Elision> elisionOf(const QWidget &widget) {
  if (const auto *fitting = qobject_cast<const FittingLabel *>(&widget)) {
    if (fitting->text().isEmpty() || !fitting->fit().elided)
      return std::nullopt;
    return Elision{fitting->text(), fitting->shownText(), false, true};
  }
  if (const auto *limited = qobject_cast<const LineLimitedLabel *>(&widget)) {
    if (limited->text().isEmpty())
      return std::nullopt;
    const QStringList shown = limited->shownLines();
    const QStringList all = wrappedLines(limited->text(), limited->font(), limited->contentsRect().width(), 0);
    if (all.size() <= shown.size())
      return std::nullopt;
    return Elision{limited->text(), shown.join(QLatin1Char(' ')),
                   limited->maxLines() <= 0 || shown.size() < limited->maxLines()};
  }
  if (const auto *tag = qobject_cast<const InsightTag *>(&widget)) {
    const QString shown = tag->shownText();
    if (tag->text().isEmpty() || shown == tag->text())
      return std::nullopt;
    return Elision{tag->text(), shown};
  }
  if (const auto *combo = qobject_cast<const ElidingComboBox *>(&widget)) {
    const QString shown = combo->shownText();
    if (combo->currentText().isEmpty() || shown == combo->currentText())
      return std::nullopt;
    return Elision{combo->currentText(), shown};
  }
  return std::nullopt;
}

void auditElision(const QWidget &widget, const AuditContext &context, std::set<std::string> &findings) {
  const std::optional<Elision> cut = elisionOf(widget);
  if (!cut)
    return;
  if (const QString *name = heldName(cut->whole, context)) {
    if (!tipText(widget).contains(*name, Qt::CaseInsensitive))
      findings.insert(describeWidget(widget) + ": elides the name in " + quoted(cut->whole) +
                      " and its tooltip does not hold the whole name");
    return;
  }
  if (cut->squeezed || cut->oneLine || cut->whole.simplified().size() <= kShortText)
    findings.insert(describeWidget(widget) + ": cuts " + quoted(cut->whole) + " to " + quoted(cut->shown));
}

// A label, button or drop-down that shows a user's name cut short: with an ellipsis it owes the
// whole name in its tooltip; without one the reader cannot even tell it is cut.
void auditNameShown(const QWidget &widget, const QString &text, const AuditContext &context,
                    std::set<std::string> &findings) {
  if (text.isEmpty() || elisionOf(widget))
    return;
  for (const QString &name : context.userNames) {
    if (text.contains(name, Qt::CaseInsensitive))
      continue;
    const qsizetype length = heldPrefix(text, name, context);
    if (length == 0)
      continue;
    const bool marked = text.contains(name.left(length) + QChar(0x2026), Qt::CaseInsensitive);
    if (!marked)
      findings.insert(describeWidget(widget) + ": cuts the name in " + quoted(text) + " without an ellipsis");
    else if (!tipText(widget).contains(name, Qt::CaseInsensitive))
      findings.insert(describeWidget(widget) + ": elides the name in " + quoted(text) +
                      " and its tooltip does not hold the whole name");
  }
}

// A wrapping label squeezed so narrow that it stacks its words one or two a line.
void auditCrowdedWrap(const QLabel &label, std::set<std::string> &findings) {
  if (!label.wordWrap() || label.text().isEmpty() || isRichText(label) || !label.text().contains(QLatin1Char(' ')))
    return;
  const QFontMetrics metrics(label.font());
  int natural = 0;
  for (const QString &line : label.text().split(QLatin1Char('\n')))
    natural = std::max(natural, metrics.horizontalAdvance(line.simplified()));
  const int least = std::min(natural, metrics.averageCharWidth() * kLeastWrapCharacters);
  const int width = label.contentsRect().width() - 2 * label.margin() - std::max(0, label.indent());
  if (width + kSlack < least)
    findings.insert(describeWidget(label) + ": wraps " + quoted(label.text()) + " at " + std::to_string(width) +
                    " px, a word or two a line");
}

// The height a page's content takes at the page's width, as its layout measures it.
int contentHeight(const QWidget &page) {
  const QLayout *layout = page.layout();
  if (!layout)
    return std::max({page.sizeHint().height(), page.minimumSizeHint().height(), page.minimumHeight()});
  return layout->hasHeightForWidth() ? layout->totalHeightForWidth(page.width()) : layout->totalSizeHint().height();
}

// A scroll area whose page is taller than its content scrolls on into blank page, and a screen kept at
// that scroll position shows nothing at all when the user comes back.
void auditPageEnd(const QScrollArea &area, std::set<std::string> &findings) {
  const QWidget *page = area.widget();
  if (!page || !page->isVisible())
    return;
  // A page wider than its view with no way to scroll across: its right edge lies under the scroll bar.
  const int across = page->width() - area.viewport()->width();
  if (across > kSlack)
    findings.insert(describeWidget(area) + ": its page runs " + std::to_string(across) + " px past the right edge of " +
                    (area.horizontalScrollBar()->isVisible() ? "the view, behind a sideways scroll bar" : "the view"));
  const int range = area.verticalScrollBar()->maximum();
  if (range <= kSlack)
    return;
  const int content = contentHeight(*page);
  const int beyond = range - std::max(0, content - area.viewport()->height());
  if (beyond > kSlack)
    findings.insert(describeWidget(area) + ": scrolls " + std::to_string(beyond) + " px past the end of its content (" +
                    std::to_string(content) + " px of a " + std::to_string(page->height()) + " px page)");
}

// Where a box layout's item shows: a widget where it stands (a widget of fixed size squeezed into less
// room keeps its size and runs over its neighbour), a nested layout where it was placed.
std::optional<QRect> shownPlace(QLayoutItem &item) {
  if (item.isEmpty())
    return std::nullopt;
  if (QWidget *widget = item.widget())
    return widget->isVisible() ? std::optional<QRect>(widget->geometry()) : std::nullopt;
  if (item.layout())
    return item.geometry();
  return std::nullopt;
}

// Items of one row or column that run into one another: a picture under a title, a card under the next.
void auditOverlap(const QWidget &widget, std::set<std::string> &findings) {
  const auto *box = qobject_cast<const QBoxLayout *>(widget.layout());
  if (!box)
    return;
  const bool vertical = box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop;
  std::optional<QRect> before;
  const QWidget *beforeWidget = nullptr;
  for (int index = 0; index < box->count(); ++index) {
    QLayoutItem *item = box->itemAt(index);
    const std::optional<QRect> place = shownPlace(*item);
    if (!place)
      continue;
    if (before) {
      const int overlap = vertical ? std::min(before->bottom(), place->bottom()) - std::max(before->top(), place->top())
                                   : std::min(before->right(), place->right()) - std::max(before->left(), place->left());
      if (overlap > kSlack)
        findings.insert((item->widget() ? describeWidget(*item->widget()) : describeWidget(widget) + " (a row)") +
                        " runs " + std::to_string(overlap) + " px into " +
                        (beforeWidget ? describeWidget(*beforeWidget) : std::string("the row before it")));
    }
    before = place;
    beforeWidget = item->widget();
  }
}

// A strip whose content runs past its edge and is reached only by a sideways bar.
void auditStripWidth(const QScrollArea &area, std::set<std::string> &findings) {
  const QScrollBar *bar = area.horizontalScrollBar();
  if (area.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff || bar->maximum() <= kSlack)
    return;
  findings.insert(describeWidget(area) + ": hides " + std::to_string(bar->maximum()) +
                  " px of its content behind a sideways scroll bar");
}

// A tool button that opens a menu draws the menu's arrow over its own right edge: the label must end
// before it.
void auditMenuArrow(const QToolButton &button, std::set<std::string> &findings) {
  if (!button.menu() || button.text().isEmpty() || button.popupMode() == QToolButton::MenuButtonPopup ||
      button.toolButtonStyle() == Qt::ToolButtonIconOnly)
    return;
  QStyleOptionToolButton option;
  option.initFrom(&button);
  const int arrow = button.style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, &button);
  const int frame = button.style()->pixelMetric(QStyle::PM_ButtonMargin, &option, &button);
  const int need = QFontMetrics(button.font()).horizontalAdvance(QString(button.text()).replace("&&", "&")) + arrow + frame;
  if (need > button.width() + kSlack)
    findings.insert(describeWidget(button) + ": text " + quoted(button.text()) + " and its menu arrow need width " +
                    std::to_string(need) + ", has " + std::to_string(button.width()));
}

// The part of the screen the widget's window covers.
QRect windowArea(const QWidget &widget) { return widget.window()->geometry(); }

// A drop-down's open list, as Qt places it for the current items: within the window it belongs to.
void auditPopupWidth(const QComboBox &shown, std::set<std::string> &findings) {
  if (shown.count() == 0 || !shown.isEnabled())
    return;
  auto &combo = const_cast<QComboBox &>(shown);
  const QSignalBlocker quiet(combo);
  combo.showPopup();
  const QWidget *popup = combo.view()->window();
  const QRect placed = popup->geometry();
  combo.hidePopup();
  // The list's own frame may stand a couple of pixels past the box it opens from.
  const QRect room = windowArea(combo).adjusted(-kPopupFrame, 0, kPopupFrame, 0);
  if (placed.width() > room.width() || placed.left() < room.left() || placed.right() > room.right())
    findings.insert(describeWidget(combo) + ": its open list is " + std::to_string(placed.width()) +
                    " px wide at x " + std::to_string(placed.left() - room.left()) + " of a " +
                    std::to_string(room.width()) + " px window");
}

// A button's menu asks for no more width than the window it opens from.
void auditMenuWidth(const QWidget &button, const QMenu &menu, std::set<std::string> &findings) {
  const int wanted = const_cast<QMenu &>(menu).sizeHint().width();
  const int room = windowArea(button).width();
  if (wanted > room + kSlack)
    findings.insert(describeWidget(button) + ": its menu asks for " + std::to_string(wanted) + " px of a " +
                    std::to_string(room) + " px window");
}

// A status box whose heading stands over an empty line.
void auditEmptyHeading(const PremiumStatusBanner &banner, std::set<std::string> &findings) {
  if (!banner.title().isEmpty() && banner.subtitle().trimmed().isEmpty())
    findings.insert(describeWidget(banner) + ": heading " + quoted(banner.title()) + " with nothing under it");
}

void auditWidget(const QWidget &widget, const AuditContext &context, std::set<std::string> &findings) {
  auditElision(widget, context, findings);
  if (const auto *label = qobject_cast<const QLabel *>(&widget)) {
    auditNameShown(widget, label->text(), context, findings);
    auditCrowdedWrap(*label, findings);
  } else if (const auto *button = qobject_cast<const QAbstractButton *>(&widget)) {
    auditNameShown(widget, QString(button->text()).replace("&&", "&"), context, findings);
  } else if (const auto *combo = qobject_cast<const QComboBox *>(&widget)) {
    auditNameShown(widget, combo->currentText(), context, findings);
  }
  if (const auto *tool = qobject_cast<const QToolButton *>(&widget))
    auditMenuArrow(*tool, findings);
  if (const auto *combo = qobject_cast<const QComboBox *>(&widget))
    auditPopupWidth(*combo, findings);
  if (const auto *button = qobject_cast<const QPushButton *>(&widget); button && button->menu())
    auditMenuWidth(widget, *button->menu(), findings);
  if (const auto *tool = qobject_cast<const QToolButton *>(&widget); tool && tool->menu())
    auditMenuWidth(widget, *tool->menu(), findings);
  if (const auto *banner = qobject_cast<const PremiumStatusBanner *>(&widget))
    auditEmptyHeading(*banner, findings);
  if (const auto *area = qobject_cast<const QScrollArea *>(&widget); area && !isPage(*area))
    auditStripWidth(*area, findings);
  if (const auto *area = qobject_cast<const QScrollArea *>(&widget))
    auditPageWidth(*area, findings);
  if (const auto *area = qobject_cast<const QScrollArea *>(&widget))
    auditPageEnd(*area, findings);
  auditOverlap(widget, findings);
  if (const auto *label = qobject_cast<const QLabel *>(&widget))
    auditLabel(*label, findings);
  else if (const auto *button = qobject_cast<const QAbstractButton *>(&widget))
    auditButton(*button, findings);
  else if (const auto *combo = qobject_cast<const QComboBox *>(&widget))
    auditCombo(*combo, findings);
  if (qobject_cast<const QLineEdit *>(&widget) || qobject_cast<const QAbstractSpinBox *>(&widget) ||
      qobject_cast<const QComboBox *>(&widget))
    auditField(widget, findings);
  if (!qobject_cast<const QLabel *>(&widget) && !qobject_cast<const QAbstractScrollArea *>(&widget))
    auditSqueeze(widget, findings);
  if (isControl(widget) || !hasVisibleChildWidget(widget))
    auditPlace(widget, findings);
}

void walk(const QWidget &widget, const AuditContext &context, std::set<std::string> &findings) {
  for (const QObject *child : widget.children()) {
    const auto *childWidget = qobject_cast<const QWidget *>(child);
    if (!childWidget || childWidget->isWindow() || !childWidget->isVisible())
      continue;
    if (!isQtInternal(*childWidget))
      auditWidget(*childWidget, context, findings);
    // Item views draw their rows themselves; scroll bars and other parts of them are Qt's.
    if (qobject_cast<const QAbstractItemView *>(childWidget) || qobject_cast<const QAbstractSpinBox *>(childWidget) ||
        qobject_cast<const QComboBox *>(childWidget))
      continue;
    walk(*childWidget, context, findings);
  }
}

} // namespace

std::string describeWidget(const QWidget &widget) {
  std::string line = widget.metaObject()->className();
  if (!widget.objectName().isEmpty())
    line += " '" + widget.objectName().toStdString() + "'";
  std::string around;
  for (const QWidget *outer = widget.parentWidget(); outer; outer = outer->parentWidget()) {
    if (outer->objectName().isEmpty() || isQtInternal(*outer))
      continue;
    around += (around.empty() ? "" : " < ") + outer->objectName().toStdString();
    if (outer->isWindow())
      break;
  }
  return around.empty() ? line : line + " in " + around;
}

std::set<std::string> auditLayout(const QWidget &root, const AuditContext &context) {
  std::set<std::string> findings;
  walk(root, context, findings);
  return findings;
}

} // namespace lv::testing
