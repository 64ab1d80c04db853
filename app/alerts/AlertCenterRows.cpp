// The alert center's lists: the rules with their latest checks, and the journaled triggers.
#include "app/alerts/AlertCenterRows.hpp"

#include "app/alerts/AlertCenterTexts.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/SurfacePainter.hpp"

#include <QFontMetricsF>
#include <QIcon>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>
#include <QHelpEvent>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <utility>

namespace lv {

namespace {

// Two list widgets paint their rows themselves: one shows alert rules with real child buttons, the
// other shows past triggers beside a bell. Each present() turns records into texts, measures them,
// and on a change clears the cached layouts before asking for a new geometry and a repaint.
// layOut() then wraps texts and stacks rows for one width, and size hints, painting and tooltips
// all read that same result. Heights reserved in layOut() must therefore match, gap for gap, what
// paintEvent() draws. Rule rows survive from one snapshot to the next by rule id, so their buttons
// are reused rather than rebuilt.
constexpr int kRowPadding = 12;
constexpr int kRowGap = 12;
constexpr int kRowLineGap = 6;
constexpr int kHeaderGap = 12;
constexpr int kSymbolButtonSize = 26;
constexpr int kBellSize = 14;
constexpr int kHistoryLineGap = 2;
constexpr int kHistoryRowWidth = 480;

QString rowsQt(const std::string &text) { return QString::fromStdString(text); }

// The font is a function-local static, so it is built at the first call rather than during static
// initialisation, before the application object exists. The other font helpers work the same way.
const QFont &tickerRowFont() {
  static const QFont font = systemFont(14, QFont::DemiBold);
  return font;
}
const QFont &ruleRowFont() {
  static const QFont font = monospacedFont(12, QFont::Medium);
  return font;
}
const QFont &smallRowFont() {
  static const QFont font = systemFont(11, QFont::Normal);
  return font;
}
const QFont &eventRowFont() {
  static const QFont font = systemFont(12, QFont::DemiBold);
  return font;
}
const QFont &tagRowFont() {
  static const QFont font = tracked(monospacedFont(11, QFont::Medium), 0.6);
  return font;
}

// Rounds up to whole pixels, so a row is never reserved shorter than its text. This is the height
// of one line, while lineStep() is the distance from one line to the next.
int lineHeight(const QFont &font) { return static_cast<int>(std::ceil(QFontMetricsF(font).height())); }
int lineStep(const QFont &font) { return static_cast<int>(std::ceil(QFontMetricsF(font).lineSpacing())); }

// Word-wrapped lines of `text` at `width`; past `maxLines` (0: no limit) the last one is elided.
QStringList alertWrappedLines(const QString &text, const QFont &font, qreal width, int maxLines) {
  // Empty text gives an empty list, which callers read as "no block here" and so add neither
  // height nor gap.
  QStringList lines;
  if (text.isEmpty())
    return lines;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid())
      break;
    // Keeps the line width at 1 or more, because a narrow widget can pass a zero or negative
    // width.
    line.setLineWidth(std::max<qreal>(width, 1));
    // With maxLines 2 this is reached when one line is already stored. The second line then takes
    // all the remaining text, not just its wrapped part, so the ellipsis stands for everything
    // that was cut. simplified() turns breaks inside that rest into spaces, and a rest that fits
    // comes back without an ellipsis.
    if (maxLines > 0 && lines.size() == maxLines - 1) {
      lines.append(QFontMetricsF(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
      break;
    }
    lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines;
}

// A text can be narrow enough for one line and still hold a forced break.
// AlertHistoryList::layOut() asks this before it skips the wrapping.
bool hasLineBreak(const QString &text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) {
    return c == QChar::LineFeed || c == QChar::CarriageReturn || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
  });
}

void paintAlertLines(QPainter &painter, const QStringList &lines, const QFont &font, const QColor &colour, qreal x,
                     qreal top) {
  painter.setFont(font);
  painter.setPen(colour);
  const QFontMetricsF metrics(font);
  // drawText() with a point takes the baseline, not the top, so the ascent is added first. The
  // steps use the unrounded line spacing, which is at most the rounded step linesHeight()
  // reserves.
  qreal baseline = top + metrics.ascent();
  for (const QString &line : lines) {
    painter.drawText(QPointF(x, baseline), line);
    baseline += metrics.lineSpacing();
  }
}

// The first line counts with its full height and each further one with the line step: with a
// height of 14 and a step of 15, three lines take 14 + 2 * 15 = 44. No lines take 0.
int linesHeight(const QStringList &lines, const QFont &font) {
  if (lines.isEmpty())
    return 0;
  return lineHeight(font) + (static_cast<int>(lines.size()) - 1) * lineStep(font);
}

// A plain 26 × 26 symbol button.
QToolButton *alertRowSymbolButton(const QString &symbol, const QColor &color, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setFixedSize(kSymbolButtonSize, kSymbolButtonSize);
  button->setIconSize(QSize(16, 16));
  button->setIcon(QIcon(symbolPixmap(symbol, 16, color, SymbolWeight::regular, button->devicePixelRatioF())));
  button->setStyleSheet("QToolButton { border: none; background: transparent; }");
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// The extra 16 leaves 8 on each side, since the text is drawn centred in the tag.
// headerTextRight() and paintEvent() both use this width, so the room computed for the header
// matches the drawn tag.
int tagWidth(const QString &text) {
  return static_cast<int>(std::ceil(QFontMetricsF(tagRowFont()).horizontalAdvance(text))) + 16;
}
int tagHeight() { return lineHeight(tagRowFont()) + 8; }

} // namespace

// Derives all texts first, compares them with the stored ones, and returns false when nothing
// differs, which lets the list keep its layouts. The comparison has to come before rule_ is
// overwritten. Button visibility, names and tooltips are updated here too, but placing the buttons
// is left to the list.
bool AlertRuleRow::present(const PriceAlert &rule, const std::optional<AlertCheckRecord> &check) {
  const QString ticker = rowsQt(rule.ticker);
  const QString ruleLine = rowsQt(alertRuleLine(rule));
  const AlertCheckLine line = alertCheckLine(rule, check);
  const QString status = QString::fromStdString(alertStatusTag(rule, line));
  // The tint follows the tag text, not rule.status: an active rule whose last check failed or was
  // stale has the tag "NOT EVALUATED" and so gets the ember tint.
  const bool active = status == QStringLiteral("ACTIVE");
  const bool failed = check && check->error;
  const QString note = rowsQt(rule.note);
  const QString checkText = rowsQt(line.text);
  const bool hasCheck = line.kind != AlertCheckLineKind::none;
  const bool wraps = line.kind == AlertCheckLineKind::failed || line.kind == AlertCheckLineKind::stale;
  // The first call counts as a rename even if the ticker is empty, so the buttons get their names
  // in any case.
  const bool renamed = ticker != ticker_ || !presented_;
  const bool same = rule == rule_ && ticker == ticker_ && ruleLine == ruleLine_ && status == statusText_ &&
                    failed == failed_ && note == note_ && checkText == checkText_ && hasCheck == hasCheck_ &&
                    wraps == checkWraps_ && presented_;
  rule_ = rule;
  presented_ = true;
  if (same)
    return false;
  ticker_ = ticker;
  ruleLine_ = ruleLine;
  statusText_ = status;
  statusTint_ = active ? AppPalette::success : AppPalette::ember;
  failed_ = failed;
  hasCheck_ = hasCheck;
  checkWraps_ = wraps;
  checkText_ = checkText;
  checkColour_ = wraps ? AppPalette::danger : AppPalette::mutedText;
  note_ = note;
  // Measured once per text, so a relayout at another width shapes only the lines that do not fit.
  const QFontMetricsF small(smallRowFont());
  tickerAdvance_ = QFontMetricsF(tickerRowFont()).horizontalAdvance(ticker);
  ruleAdvance_ = QFontMetricsF(ruleRowFont()).horizontalAdvance(ruleLine);
  checkAdvance_ = hasCheck ? small.horizontalAdvance(checkText) : 0;
  noteAdvance_ = note.isEmpty() ? 0 : small.horizontalAdvance(note);

  // headerTextRight() tests the same status to decide whether the button takes up room. The two
  // conditions must stay alike, or the measured header would differ from the painted one.
  rearm_->setVisible(rule.status == "triggered");
  chart_->setAccessibleDescription(ticker + " " + ruleLine + " " + status);
  if (renamed) {
    rearm_->setObjectName("rearm_alert_" + ticker);
    chart_->setToolTip(plainToolTip("Open " + ticker + " chart"));
    chart_->setAccessibleName("Open " + ticker + " chart");
    delete_->setAccessibleName("Delete alert for " + ticker);
    delete_->setObjectName("delete_price_alert_" + ticker);
  }
  return true;
}

AlertRuleList::AlertRuleList(QWidget *parent) : QWidget(parent) {
  setObjectName("alert_rule_list");
  setAccessibleName("Alert rules");
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The header must hold the tallest of its parts. makeRow() may raise this further for the re-arm
  // button, and nothing lowers it again.
  headerHeight_ = std::max({kSymbolButtonSize, lineHeight(tickerRowFont()), lineHeight(ruleRowFont()), tagHeight()});
}

AlertRuleList::~AlertRuleList() = default;

// Creates the row and its three buttons, which are children of the list and not owned by the row.
// The click handlers keep a raw pointer to the row; it stays valid while the unique_ptr moves
// between maps, because the row itself does not move. They read rule_ at click time, so they send
// the latest rule presented.
std::unique_ptr<AlertRuleRow> AlertRuleList::makeRow() {
  auto row = std::make_unique<AlertRuleRow>();
  AlertRuleRow *raw = row.get();
  raw->rearm_ = new PremiumButton("Re-arm", PremiumGhostButtonStyle{}, this);
  raw->chart_ = alertRowSymbolButton("chart.line.uptrend.xyaxis", AppPalette::ocean, this);
  raw->delete_ = alertRowSymbolButton("trash", AppPalette::mutedText, this);
  holdFromReturn(*raw->delete_);
  raw->rearmSize_ = raw->rearm_->sizeHint();
  headerHeight_ = std::max(headerHeight_, raw->rearmSize_.height());
  connect(raw->rearm_, &QAbstractButton::clicked, this, [this, raw] { emit rearmRequested(raw->rule_); });
  connect(raw->chart_, &QAbstractButton::clicked, this, [this, raw] { emit chartRequested(raw->rule_); });
  connect(raw->delete_, &QAbstractButton::clicked, this, [this, raw] { emit deleteRequested(raw->rule_); });
  for (QWidget *button : {static_cast<QWidget *>(raw->rearm_), static_cast<QWidget *>(raw->chart_),
                          static_cast<QWidget *>(raw->delete_)}) {
    // Polished now rather than on the first snapshot that shows it.
    button->ensurePolished();
    // Children added to a parent that is already visible stay hidden until shown. The row's
    // present(), called right after, hides the re-arm button again unless the rule is triggered.
    button->show();
  }
  return row;
}

void AlertRuleList::dropRow(std::unique_ptr<AlertRuleRow> row) {
  // The buttons may be inside their own click; they go on the next turn of the event loop.
  for (QWidget *button : {static_cast<QWidget *>(row->rearm_), static_cast<QWidget *>(row->chart_),
                          static_cast<QWidget *>(row->delete_)}) {
    // The handlers hold a pointer to the row, which is freed when this function returns, while the
    // buttons live on until the deferred delete. Cutting the connections first keeps a late click
    // from reaching the freed row.
    button->disconnect(this);
    button->hide();
    button->deleteLater();
  }
}

// Moves each row that is still wanted from byId_ into a new map, creates rows for new ids, and
// drops what is left in byId_. A layout pass follows only if a row was added, removed, moved or
// changed.
void AlertRuleList::present(const std::vector<PriceAlert> &rules, const std::map<std::string, AlertCheckRecord> &checks) {
  std::map<std::string, std::unique_ptr<AlertRuleRow>> kept;
  std::vector<AlertRuleRow *> order;
  order.reserve(rules.size());
  bool changed = rules.size() != order_.size();
  for (const PriceAlert &rule : rules) {
    std::unique_ptr<AlertRuleRow> row;
    if (auto found = byId_.find(rule.id); found != byId_.end()) {
      row = std::move(found->second);
      byId_.erase(found);
    } else {
      row = makeRow();
      changed = true;
    }
    const auto check = checks.find(rule.id);
    if (row->present(rule, check == checks.end() ? std::nullopt : std::optional<AlertCheckRecord>(check->second)))
      changed = true;
    // Catches a pure reorder: going from A, B to B, A reuses both rows with unchanged texts, yet
    // position 0 now holds another row. The size test guards the index, and a different count has
    // already set the flag.
    if (order.size() < order_.size() && order_[order.size()] != row.get())
      changed = true;
    order.push_back(row.get());
    kept.emplace(rule.id, std::move(row));
  }
  for (auto &[id, row] : byId_)
    dropRow(std::move(row));
  byId_ = std::move(kept);
  order_ = std::move(order);
  if (!changed)
    return;
  // Clearing comes first, because updateGeometry() and placeButtons() lead back to layOut(), which
  // would otherwise return rows of the previous snapshot. The buttons are placed here as well,
  // since a snapshot that leaves the widget's size alone brings no resize event.
  layouts_.clear();
  updateGeometry();
  placeButtons();
  update();
}

// Walks left from the row's right edge to where the header text must end. At width 640 the chart
// button starts at 640 - 12 - 52 - 12 = 564; the re-arm button, the tag and their gaps are then
// taken off. The result can be negative in a narrow list, so callers have to allow for that.
int AlertRuleList::headerTextRight(const AlertRuleRow &row, int width) const {
  // As placeButtons() and paintEvent() place them, right to left.
  int left = width - kRowPadding - 2 * kSymbolButtonSize - kHeaderGap;
  if (row.rule_.status == "triggered")
    left -= kHeaderGap + row.rearmSize_.width();
  return left - kHeaderGap - tagWidth(row.statusText_) - kHeaderGap;
}

// Returns the cached layout for this width or builds one from order_. The rule's summary gets
// lines of its own only if it does not fit beside the ticker; an empty lines.rule tells
// paintEvent() and shownLines() to use the header instead. Notes stop at two lines, while the
// summary and the check have no limit.
AlertRuleList::Layout &AlertRuleList::layOut(int width) const {
  if (Layout *kept = layouts_.find(width))
    return *kept;
  Layout &laid = layouts_.fresh(width);
  const int textWidth = std::max(1, width - 2 * kRowPadding);
  int top = 0;
  for (const AlertRuleRow *row : order_) {
    AlertRuleRow::Lines lines;
    // The summary and the check wrap rather than lose their ends.
    const int besideTicker = headerTextRight(*row, width) - kRowPadding -
                             static_cast<int>(std::ceil(row->tickerAdvance_)) - kHeaderGap;
    if (row->ruleAdvance_ > besideTicker)
      lines.rule = alertWrappedLines(row->ruleLine_, ruleRowFont(), textWidth, 0);
    if (row->hasCheck_)
      lines.check = row->checkAdvance_ <= textWidth ? QStringList{row->checkText_}
                                                    : alertWrappedLines(row->checkText_, smallRowFont(), textWidth, 0);
    if (!row->note_.isEmpty())
      lines.note = row->noteAdvance_ > textWidth
                       ? alertWrappedLines(row->note_, smallRowFont(), textWidth, 2)
                       : QStringList{row->note_};
    int height = kRowPadding + headerHeight_;
    if (!lines.rule.isEmpty())
      height += kRowLineGap + linesHeight(lines.rule, ruleRowFont());
    if (!lines.check.isEmpty())
      height += kRowLineGap + linesHeight(lines.check, smallRowFont());
    if (!lines.note.isEmpty())
      height += kRowLineGap + linesHeight(lines.note, smallRowFont());
    height += kRowPadding;
    lines.top = top;
    lines.height = height;
    top += height + kRowGap;
    laid.rows.push_back(std::move(lines));
  }
  // Each row added a gap after itself, so the last one is taken off again. Without rows there is
  // no gap to remove, and the height is 0.
  laid.height = order_.empty() ? 0 : top - kRowGap;
  return laid;
}

int AlertRuleList::heightForWidth(int width) const { return layOut(width).height; }

QSize AlertRuleList::sizeHint() const {
  // The height depends on the width, so the hint uses the current width and falls back to 640
  // while that is zero.
  const int width = this->width() > 0 ? this->width() : 640;
  return {width, layOut(width).height};
}

// A zero minimum lets a parent layout make the list narrower than its hint; the texts then wrap or
// are elided.
QSize AlertRuleList::minimumSizeHint() const { return {0, 0}; }

void AlertRuleList::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  placeButtons();
}

// Places the buttons from the right edge: delete, chart, then re-arm. The re-arm button gets its
// place even while hidden. With a top of 0 and a header height of 26 the centre is 12 + 13 = 25,
// so a 26-high button spans 12 to 38, exactly the header. Geometry that is already right is left
// alone.
void AlertRuleList::placeButtons() {
  const Layout &laid = layOut(width());
  const int right = width() - kRowPadding;
  for (std::size_t index = 0; index < order_.size(); ++index) {
    AlertRuleRow *row = order_[index];
    const int centre = laid.rows[index].top + kRowPadding + headerHeight_ / 2;
    const QRect del(right - kSymbolButtonSize, centre - kSymbolButtonSize / 2, kSymbolButtonSize, kSymbolButtonSize);
    const QRect chart = del.translated(-kSymbolButtonSize - kHeaderGap, 0);
    const QRect rearm(chart.left() - kHeaderGap - row->rearmSize_.width(), centre - row->rearmSize_.height() / 2,
                      row->rearmSize_.width(), row->rearmSize_.height());
    if (row->delete_->geometry() != del)
      row->delete_->setGeometry(del);
    if (row->chart_->geometry() != chart)
      row->chart_->setGeometry(chart);
    if (row->rearm_->geometry() != rearm)
      row->rearm_->setGeometry(rearm);
  }
}

void AlertRuleList::paintEvent(QPaintEvent *event) {
  const Layout &laid = layOut(width());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect dirty = event->rect();
  const int tagH = tagHeight();
  for (std::size_t index = 0; index < order_.size(); ++index) {
    const AlertRuleRow *row = order_[index];
    const AlertRuleRow::Lines &lines = laid.rows[index];
    const QRect box(0, lines.top, width(), lines.height);
    if (!box.intersects(dirty))
      continue;
    QPainterPath shape;
    // The half-pixel inset puts the 1-wide outline on pixel centres, so antialiasing does not
    // smear it over two pixels or clip it at the widget's edge.
    shape.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, AppSurface::s1);
    painter.setPen(QPen(row->failed_ ? withOpacity(AppPalette::danger, 0.4) : AppSurface::border, 1));
    painter.drawPath(shape);

    const int headerTop = box.top() + kRowPadding;
    const QRect header(box.left() + kRowPadding, headerTop, box.width() - 2 * kRowPadding, headerHeight_);
    // Right to left: the buttons are children; the tag sits before the first shown one.
    const int buttonsLeft = row->rearm_->isVisibleTo(this) ? row->rearm_->geometry().left() : row->chart_->geometry().left();
    const int tagW = tagWidth(row->statusText_);
    // QRect::center() rounds down for an even height, and the added 1 makes up for it. With a
    // header from 12, 26 high, the centre is 24; a 22-high tag starts at 24 - 11 + 1 = 14, leaving
    // 2 above and 2 below.
    const QRect tag(buttonsLeft - kHeaderGap - tagW, header.center().y() - tagH / 2 + (tagH % 2 ? 0 : 1), tagW, tagH);
    paintSurface(painter, tag, insightTagLook(TagStyle::solid, row->statusTint_));
    painter.setFont(tagRowFont());
    painter.setPen(insightTagForeground(TagStyle::solid, row->statusTint_));
    painter.drawText(tag, Qt::AlignCenter, row->statusText_);

    const QFontMetricsF tickerMetrics(tickerRowFont());
    const int textRight = tag.left() - kHeaderGap;
    int x = header.left();
    painter.setFont(tickerRowFont());
    painter.setPen(AppPalette::ice);
    const QString ticker = tickerMetrics.elidedText(row->ticker_, Qt::ElideRight, std::max(0, textRight - x));
    painter.drawText(QRect(x, header.top(), std::max(0, textRight - x), header.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     ticker);
    // Advances by the width of the elided ticker, so the summary follows what was really drawn.
    x += static_cast<int>(std::ceil(tickerMetrics.horizontalAdvance(ticker))) + kHeaderGap;
    if (lines.rule.isEmpty() && x < textRight) {
      painter.setFont(ruleRowFont());
      painter.setPen(AppPalette::ocean);
      const QString line = QFontMetricsF(ruleRowFont()).elidedText(row->ruleLine_, Qt::ElideRight, textRight - x);
      painter.drawText(QRect(x, header.top(), textRight - x, header.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    }

    // QRect::bottom() is the last row of pixels inside the rectangle, so 1 is added to reach the
    // first one below. From here the blocks and gaps follow the same order as in layOut().
    int y = header.bottom() + 1;
    if (!lines.rule.isEmpty()) {
      y += kRowLineGap;
      paintAlertLines(painter, lines.rule, ruleRowFont(), AppPalette::ocean, header.left(), y);
      y += linesHeight(lines.rule, ruleRowFont());
    }
    if (!lines.check.isEmpty()) {
      y += kRowLineGap;
      paintAlertLines(painter, lines.check, smallRowFont(), row->checkColour_, header.left(), y);
      y += linesHeight(lines.check, smallRowFont());
    }
    if (!lines.note.isEmpty()) {
      y += kRowLineGap;
      paintAlertLines(painter, lines.note, smallRowFont(), withOpacity(AppPalette::ice, 0.7), header.left(), y);
    }
  }
}

// Repeats the choice paintEvent() makes: an empty lines.rule means the summary stands in the
// header, elided to the room beside the ticker. An index past the last row throws through at().
QStringList AlertRuleList::shownLines(std::size_t index) const {
  const Layout &laid = layOut(width());
  const AlertRuleRow::Lines &lines = laid.rows.at(index);
  const AlertRuleRow &row = *order_.at(index);
  QStringList shown;
  if (lines.rule.isEmpty()) {
    const int room = headerTextRight(row, width()) - kRowPadding - static_cast<int>(std::ceil(row.tickerAdvance_)) - kHeaderGap;
    shown.append(QFontMetricsF(ruleRowFont()).elidedText(row.ruleLine_, Qt::ElideRight, std::max(0, room)));
  }
  shown += lines.rule;
  shown += lines.check;
  shown += lines.note;
  return shown;
}

// Finds the row under the pointer from the layout's tops and heights.
bool AlertRuleList::event(QEvent *event) {
  // A note cut at its second line shows whole in the tooltip of its row.
  if (event->type() != QEvent::ToolTip)
    return QWidget::event(event);
  const QPoint at = static_cast<QHelpEvent *>(event)->pos();
  const Layout &laid = layOut(width());
  for (std::size_t index = 0; index < laid.rows.size(); ++index) {
    const AlertRuleRow::Lines &lines = laid.rows[index];
    if (at.y() < lines.top || at.y() >= lines.top + lines.height)
      continue;
    const QString &note = order_[index]->note_;
    // Both sides have their whitespace normalised, because wrapping trims each line and joining
    // puts a single space between them.
    if (!note.isEmpty() && lines.note.join(QLatin1Char(' ')).simplified() != note.simplified()) {
      QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), plainToolTip(note), this);
      return true;
    }
  }
  QToolTip::hideText();
  // Reached for gaps between rows and for notes shown in full. Ignoring the event lets Qt offer it
  // to the parent widget.
  event->ignore();
  return true;
}

AlertHistoryList::AlertHistoryList(QWidget *parent) : QWidget(parent) {
  setObjectName("alert_history_list");
  setAccessibleName("Trigger history");
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Builds at most `shown` rows from the front of events and compares them with the current ones. An
// identical result returns early and keeps the cached layouts.
void AlertHistoryList::present(const std::vector<AlertTriggerEvent> &events, std::size_t shown) {
  std::vector<AlertHistoryRow> rows;
  rows.reserve(shown);
  const QFontMetricsF small(smallRowFont());
  for (std::size_t index = 0; index < shown && index < events.size(); ++index) {
    const AlertTriggerEvent &event = events[index];
    AlertHistoryRow row{event, rowsQt(alertEventLine(event)), rowsQt(alertDeliveryLine(event)),
                        event.notificationStatus == "delivered" ? AppPalette::mutedText : AppPalette::ember};
    // The row in place holds the same text more often than not: its measure is reused.
    if (index < rows_.size() && rows_[index].deliveryText == row.deliveryText)
      row.deliveryAdvance = rows_[index].deliveryAdvance;
    else
      row.deliveryAdvance = small.horizontalAdvance(row.deliveryText);
    rows.push_back(std::move(row));
  }
  if (rows == rows_)
    return;
  rows_ = std::move(rows);
  layouts_.clear();
  updateGeometry();
  update();
}

// Stacks the rows for one width. With an event line of 15, the gap of 2 and one delivery line of
// 14, a row is 31 high and the next starts at 43, so two such rows give a height of 74. The bell's
// size is the least a row can take.
const AlertHistoryList::Layout &AlertHistoryList::layOut(int width) const {
  // Recorded even when the layout comes from the cache, since sizeHint() builds on the last width
  // asked for.
  lastWidth_ = width;
  if (Layout *kept = layouts_.find(width))
    return *kept;
  Layout &laid = layouts_.fresh(width);
  const int textWidth = std::max(1, width - kBellSize - kHeaderGap);
  int top = 0;
  for (const AlertHistoryRow &row : rows_) {
    // tops and deliveryLines must each gain one entry per row, as paintEvent() indexes them with
    // the row's index. That is why an empty delivery text still adds an empty list.
    laid.tops.push_back(top);
    if (row.deliveryText.isEmpty())
      laid.deliveryLines.emplace_back();
    else if (row.deliveryAdvance <= textWidth && !hasLineBreak(row.deliveryText))
      laid.deliveryLines.push_back(QStringList{row.deliveryText.trimmed()});
    else
      laid.deliveryLines.push_back(alertWrappedLines(row.deliveryText, smallRowFont(), textWidth, 0));
    const int texts =
        lineHeight(eventRowFont()) + kHistoryLineGap + linesHeight(laid.deliveryLines.back(), smallRowFont());
    top += std::max(texts, kBellSize) + kRowGap;
  }
  laid.height = rows_.empty() ? 0 : top - kRowGap;
  return laid;
}

int AlertHistoryList::heightForWidth(int width) const { return layOut(width).height; }

// Uses the width last laid out, so the hinted height belongs to a width the parent has asked
// about; before any layout it assumes 480.
QSize AlertHistoryList::sizeHint() const {
  const int width = lastWidth_ > 0 ? lastWidth_ : kHistoryRowWidth;
  return {width, layOut(width).height};
}

QSize AlertHistoryList::minimumSizeHint() const { return {0, 0}; }

void AlertHistoryList::paintEvent(QPaintEvent *event) {
  const Layout &laid = layOut(width());
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QPixmap bell = symbolPixmap("bell.fill", kBellSize, AppPalette::ember, SymbolWeight::regular, devicePixelRatioF());
  const int textLeft = kBellSize + kHeaderGap;
  const QFontMetricsF eventMetrics(eventRowFont());
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    const AlertHistoryRow &row = rows_[index];
    const int top = laid.tops[index];
    // The next row's top closes this row's band, gap included. The last row has no successor and
    // ends at the total height.
    const int bottom = index + 1 < laid.tops.size() ? laid.tops[index + 1] : laid.height;
    if (!QRect(0, top, width(), bottom - top).intersects(event->rect()))
      continue;
    if (!bell.isNull())
      painter.drawPixmap(QPoint(0, top), bell);
    // The event line is always one line, elided when too wide, because layOut() reserves a single
    // line for it. Only the delivery line wraps.
    const QString line = eventMetrics.elidedText(row.eventText, Qt::ElideRight, std::max(0, width() - textLeft));
    paintAlertLines(painter, {line}, eventRowFont(), AppPalette::ice, textLeft, top);
    paintAlertLines(painter, laid.deliveryLines[index], smallRowFont(), row.deliveryColour, textLeft,
                    top + lineHeight(eventRowFont()) + kHistoryLineGap);
  }
}

} // namespace lv
