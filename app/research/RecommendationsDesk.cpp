// The theses table: fixed columns that scroll sideways on a narrow desk rather than squeeze.
#include "app/research/RecommendationsDesk.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/FocusRing.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/research/DeskPanels.hpp"
#include "app/research/DeskValues.hpp"
#include "app/research/EvidenceLedgerPanel.hpp"
#include "core/research/ActionNotice.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>

namespace lv {

namespace {

// Draws a table of research theses under a heading and a caption, or an empty state when there are
// none. One set of column definitions sizes both the header and the rows, which keeps them
// aligned, while the claim column absorbs changes in width. A new list is compared with what is
// shown; if it differs, the panel refills the rows it already has, adds those it lacks and hides
// the spare ones. The table sits in a scroll area whose height is fitted to its content after each
// refill and each change of width. Clicking a row passes the recommendation it currently holds to
// the inspect callback.
struct ThesisColumn {
  const char *title;
  int width;
  Qt::Alignment alignment;
};

constexpr std::array<ThesisColumn, 6> kThesisColumns = {{
    {"Ticker / Name", 190, Qt::AlignLeft | Qt::AlignVCenter},
    {"Action", 92, Qt::AlignCenter},
    {"Confidence", 88, Qt::AlignCenter},
    {"Catalyst / Claim", 320, Qt::AlignLeft | Qt::AlignVCenter},
    {"Evidence", 90, Qt::AlignCenter},
    {"Updated", 84, Qt::AlignCenter},
}};
// The claim column takes what the others leave, down to this.
constexpr std::size_t kClaimColumn = 3;
// Unless a heading needs more, the least table width is 190 + 92 + 88 + 90 + 84 for the fixed
// columns, 140 for the claim, 5 * 12 for the gaps and 24 for the margins, which is 768.
constexpr int kClaimLeastWidth = 140;
constexpr int kThesisSpacing = 12;
constexpr double kThesisTrackWidth = 54;
constexpr double kThesisBarHeight = 4;
constexpr int kThesisFigureGap = 8;

QString thesisText(const std::string &text) { return QString::fromStdString(text); }

QHBoxLayout *thesisRowLayout(QWidget *owner) {
  auto *row = new QHBoxLayout(owner);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(kThesisSpacing);
  return row;
}

// A fixed column is never narrower than its heading.
int thesisColumnWidth(std::size_t column) {
  return std::max(kThesisColumns[column].width, headerWidth(QString::fromLatin1(kThesisColumns[column].title)));
}

// Puts `cell` in a frame of its column's width and alignment; the claim column's frame stretches.
void addThesisCell(QHBoxLayout *row, std::size_t column, QWidget *cell) {
  auto *frame = new QWidget(cell->parentWidget());
  auto *inner = new QHBoxLayout(frame);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setSpacing(0);
  cell->setParent(frame);
  if (column == kClaimColumn) {
    frame->setMinimumWidth(std::max(kClaimLeastWidth, headerWidth(QString::fromLatin1(kThesisColumns[column].title))));
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // An ignored width hint keeps a long claim from widening its column; the cell simply fills
    // what the frame gets.
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    inner->addWidget(cell, 1);
    row->addWidget(frame, 1);
    return;
  }
  frame->setFixedWidth(thesisColumnWidth(column));
  inner->addWidget(cell, 0, kThesisColumns[column].alignment);
  row->addWidget(frame);
}

// Holds the table at its height; the claim column gives way before the table would run past the
// desk, so the desk never needs a sideways bar: the table asks for its least width.
class ThesesTableScroll final : public QScrollArea {
public:
  explicit ThesesTableScroll(QWidget *parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("research_theses_scroll"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
  }
  QSize minimumSizeHint() const override {
    // Reporting the table's least width keeps layouts above from squeezing it further, which
    // matters because both scroll bars are off. The height is left at 0 here since fitHeight()
    // fixes it.
    return widget() ? QSize(widget()->minimumSizeHint().width(), 0) : QScrollArea::minimumSizeHint();
  }
  void fitHeight() {
    if (!widget())
      return;
    // Wrapped text makes the height depend on the width, so it is measured at the viewport's
    // current width, and never taken below the table's minimum.
    const int height = widget()->hasHeightForWidth() ? widget()->heightForWidth(viewport()->width())
                                                      : widget()->sizeHint().height();
    setFixedHeight(std::max(height, widget()->minimumSizeHint().height()));
  }

protected:
  void resizeEvent(QResizeEvent *event) override {
    QScrollArea::resizeEvent(event);
    // fitHeight() changes this widget's own height and so causes another resize; reacting to width
    // alone stops that from repeating.
    if (event->size().width() != event->oldSize().width())
      fitHeight();
  }
};

} // namespace

QString deskThesesCaption(std::size_t total) {
  if (total == 0)
    return {};
  // Both figures are equal while the total is within kDeskThesesShown; above it, the first stays
  // at that limit.
  return QStringLiteral("Showing %1 of %2").arg(std::min(total, kDeskThesesShown)).arg(total);
}

QString deskThesisActionToolTip(const Recommendation &recommendation) {
  // A notice about an unrecognized action takes the place of the usual text, so the tooltip
  // explains the badge instead of repeating it.
  if (const auto notice = unrecognizedActionNotice(recommendation))
    return thesisText(*notice);
  return QStringLiteral("Recommended action: ") + cardActionName(recommendation.action);
}

double deskConfidenceFillWidth(std::int64_t confidence) {
  // The factor maps 100 to the full 54 of the track: 80 gives 43.2, while 10 would give 5.4 and is
  // raised to 8. There is no upper limit here, so 120 gives 64.8, past the track's end.
  return std::max(static_cast<double>(confidence) * 0.54, 8.0);
}

bool hasDegradedEvidence(const Recommendation &recommendation) {
  // A single degraded item is enough; with no evidence at all the result is false.
  return std::any_of(recommendation.evidence.begin(), recommendation.evidence.end(),
                     [](const EvidenceItem &item) { return item.isDegraded(); });
}

DeskConfidenceCell::DeskConfidenceCell(std::int64_t confidence, QWidget *parent)
    : QWidget(parent), fill_(deskConfidenceFillWidth(confidence)) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // Figure and track centred together; the track is painted, so it only holds its place here.
  row->addStretch(1);
  figure_ = makeLabel(QString::number(confidence), monospacedFont(12, QFont::Medium), AppPalette::ice, this);
  row->addWidget(figure_);
  // Reserves 8 + 54 = 62 beside the figure, the same gap and track width that trackRect() uses, so
  // the painted bar lands in this space.
  row->addSpacing(kThesisFigureGap + static_cast<int>(kThesisTrackWidth));
  row->addStretch(1);
  // The whole column: a fill wider than the track runs on to the cell's edge and no further.
  setFixedWidth(thesisColumnWidth(2));
}

void DeskConfidenceCell::setConfidence(std::int64_t confidence) {
  const QString figure = QString::number(confidence);
  if (figure_->text() != figure)
    figure_->setText(figure);
  // The bar is compared apart from the figure, since everything up to 14 shares the least fill of
  // 8. Going from 3 to 9 changes the text but asks for no repaint of the bar.
  const double fill = deskConfidenceFillWidth(confidence);
  if (fill == fill_)
    return;
  fill_ = fill;
  update();
}

QRectF DeskConfidenceCell::trackRect() const {
  // QRect::right() is the last pixel inside, hence the 1: a figure at x 5 and 14 wide has right()
  // 18, so the track starts at 19 + 8 = 27. The position follows the label's geometry, so it is
  // right only once the layout has run.
  const qreal left = figure_->geometry().right() + 1 + kThesisFigureGap;
  return {left, (height() - kThesisBarHeight) / 2, kThesisTrackWidth, kThesisBarHeight};
}

void DeskConfidenceCell::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // The fill has no upper limit, so this clip is what ends an overlong bar at the cell's edge.
  painter.setClipRect(rect());
  const QRectF track = trackRect();
  painter.fillRect(track, AppSurface::border);
  painter.fillRect(QRectF(track.left(), track.top(), fill_, track.height()), AppPalette::success);
}

// Builds the cells with empty text and a zero confidence, then lets setRecommendation() fill them
// at the end, so a new row and a reused one take their content by the same path. Striping depends
// on the index given here and stays with the row, which works because the panel keeps each row at
// its position.
RecommendationDeskRow::RecommendationDeskRow(const Recommendation &recommendation, std::size_t index, QWidget *parent)
    : QAbstractButton(parent), striped_(index % 2 == 1) {
  pressOnReturn(*this);
  setCursor(Qt::PointingHandCursor);
  // Children take their text role from the inherited background role: a button's would give them
  // ButtonText, which the labels' own colours do not set. The row fills nothing itself.
  setBackgroundRole(QPalette::Window);
  QHBoxLayout *row = thesisRowLayout(this);

  auto *name = new QWidget(this);
  auto *names = new QVBoxLayout(name);
  names->setContentsMargins(0, 0, 0, 0);
  names->setSpacing(2);
  // Outside text in fixed columns: elided at the column's edge, whole in the tooltip.
  ticker_ = new NameLabel(QString(), monospacedFont(13, QFont::Medium), AppPalette::ice, name);
  names->addWidget(ticker_);
  assetClass_ = new NameLabel(QString(), AppType::caption(), AppPalette::mutedText, name);
  names->addWidget(assetClass_);
  addThesisCell(row, 0, name);

  badge_ = new InsightTag(QString(), AppPalette::ember, TagStyle::solid, this);
  addThesisCell(row, 1, badge_);

  confidence_ = new DeskConfidenceCell(0, this);
  addThesisCell(row, 2, confidence_);

  catalyst_ = new LineLimitedLabel(QString(), 2, this);
  styleLabel(catalyst_, systemFont(12, QFont::Normal), AppPalette::mutedText);
  addThesisCell(row, kClaimColumn, catalyst_);

  auto *evidence = new QWidget(this);
  auto *evidenceRow = new QHBoxLayout(evidence);
  evidenceRow->setContentsMargins(0, 0, 0, 0);
  evidenceRow->setSpacing(6);
  evidenceIcon_ = new QLabel(evidence);
  evidenceRow->addWidget(evidenceIcon_);
  evidenceCount_ = makeLabel(QString(), monospacedFont(11, QFont::Medium), AppPalette::ice, evidence);
  evidenceRow->addWidget(evidenceCount_);
  addThesisCell(row, 4, evidence);

  // A tag of two words takes a second line rather than being cut at the column's edge.
  updated_ = makeLabel(QString(), AppType::caption(), AppPalette::mutedText, this);
  updated_->setWordWrap(true);
  updated_->setAlignment(Qt::AlignCenter);
  // The cell is centred in its frame rather than stretched, so it needs its own width for the text
  // to wrap at the column's edge.
  updated_->setFixedWidth(thesisColumnWidth(5));
  addThesisCell(row, 5, updated_);
  setRecommendation(recommendation);
}

void RecommendationDeskRow::setRecommendation(const Recommendation &recommendation) {
  // The row keeps its own copy, which the click handler reads, so a reused row reports its new
  // thesis without being connected again.
  recommendation_ = recommendation;
  // Text that has not changed is left alone, which spares the label and the layout needless work
  // when a list is refilled.
  const auto show = [](QLabel *label, const QString &text) {
    if (label->text() != text)
      setShownText(*label, text);
  };
  setAccessibleName(thesisText(recommendation_.ticker));
  show(ticker_, thesisText(recommendation_.ticker));
  show(assetClass_, thesisText(recommendation_.assetClass).toUpper());

  const QString action = cardActionName(recommendation_.action);
  if (badge_->text() != action)
    badge_->setText(action);
  badge_->setTint(recommendationActionTint(recommendation_.action, AppPalette::ember));
  badge_->setToolTip(plainToolTip(deskThesisActionToolTip(recommendation_)));

  confidence_->setConfidence(recommendation_.confidence);
  show(catalyst_, thesisText(recommendation_.catalyst));

  const bool degraded = hasDegradedEvidence(recommendation_);
  const QString symbol = degraded ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("doc.text.magnifyingglass");
  const QColor symbolTint = degraded ? AppPalette::ember : AppPalette::ocean;
  // The symbol's name is kept as a property to avoid drawing the same pixmap again. A new label
  // has no such property, so the first call draws it, and comparing the name covers the tint too
  // because each symbol has one tint.
  if (evidenceIcon_->property("systemImage").toString() != symbol) {
    evidenceIcon_->setPixmap(symbolPixmap(symbol, 10, symbolTint, SymbolWeight::regular, devicePixelRatioF()));
    evidenceIcon_->setProperty("systemImage", symbol);
    evidenceIcon_->setProperty("tint", symbolTint);
  }
  show(evidenceCount_, QString::number(recommendation_.evidence.size()));
  // An empty market tag shows as "Desk"; other tags are shown in capitals.
  show(updated_, recommendation_.marketTag.empty() ? QStringLiteral("Desk") : thesisText(recommendation_.marketTag).toUpper());
}

// Replaces the button's usual drawing: an even row leaves its background bare, an odd one gets a
// faint stripe, and the focus ring is drawn last so the stripe cannot cover it.
void RecommendationDeskRow::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  if (striped_)
    painter.fillRect(rect(), withOpacity(AppSurface::s1, AppSurface::s1.alphaF() * 0.55));
  paintFocusRing(painter, *this, 6);
}

RecommendationsDeskPanel::RecommendationsDeskPanel(std::function<void(const Recommendation &)> inspect, QWidget *parent)
    : QWidget(parent), inspect_(std::move(inspect)) {
  setObjectName(QStringLiteral("recommendations_desk"));
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(10);
  auto *head = new QHBoxLayout();
  heading_ = new StageSectionTitle(QStringLiteral("Research Theses"), QStringLiteral("Actions tied to evidence"), this);
  head->addWidget(heading_);
  head->addStretch(1);
  caption_ = makeLabel(QString(), AppType::caption(), AppPalette::mutedText, this);
  caption_->setObjectName(QStringLiteral("research_theses_caption"));
  caption_->hide();
  head->addWidget(caption_);
  stack->addLayout(head);
  // Starts with the empty state, so there is a body before the first list arrives, and a first
  // list that is also empty changes nothing.
  rebuild({});
}

void RecommendationsDeskPanel::setRecommendations(const std::vector<Recommendation> &recommendations) {
  const std::size_t shown = std::min(recommendations.size(), kDeskThesesShown);
  // The total is compared as well as the visible rows because the caption shows it. A change
  // confined to theses past the limit, with the same total, causes no rebuild. The sizes are
  // checked before the elements, so the comparison stays within both lists.
  const bool same = shownRows_ && shownTotal_ == recommendations.size() && shownRows_->size() == shown &&
                    std::equal(shownRows_->begin(), shownRows_->end(), recommendations.begin());
  if (!same)
    rebuild(recommendations);
}

void RecommendationsDeskPanel::rebuild(const std::vector<Recommendation> &recommendations) {
  const std::size_t shown = std::min(recommendations.size(), kDeskThesesShown);
  shownRows_.emplace(recommendations.begin(), recommendations.begin() + static_cast<std::ptrdiff_t>(shown));
  shownTotal_ = recommendations.size();
  caption_->setText(deskThesesCaption(shownTotal_));
  caption_->setVisible(shownTotal_ > 0);

  // rows_ holds just the rows on show, while made_ keeps each row built for the current table,
  // hidden ones included.
  rows_.clear();
  if (recommendations.empty()) {
    replaceBody(nullptr);
    return;
  }
  const bool fresh = table_ == nullptr;
  if (fresh)
    table_ = makeTable();
  auto *column = static_cast<QVBoxLayout *>(table_->layout());
  for (std::size_t i = 0; i < shown; ++i) {
    // Rows are added one at a time in order, so reaching the size of made_ means one more is
    // needed. With five made and three in use, a list that shows six reuses five and builds one.
    if (i == made_.size()) {
      auto *row = new RecommendationDeskRow(recommendations[i], i, table_);
      // Connected once, when the row is built; the recommendation is read at the click, so it is
      // the one shown at that moment.
      connect(row, &QAbstractButton::clicked, this, [this, row] { inspect_(row->recommendation()); });
      made_.push_back(row);
      column->addWidget(row);
    } else {
      made_[i]->setRecommendation(recommendations[i]);
    }
    // Shown now rather than when Qt gets to it, so the table's height counts the row at once.
    made_[i]->show();
    made_[i]->setObjectName(QStringLiteral("research_thesis_row_") + thesisText(recommendations[i].ticker));
    rows_.push_back(made_[i]);
  }
  for (std::size_t i = shown; i < made_.size(); ++i) {
    // Hidden rows take no space in the layout and wait for a longer list; clearing the name keeps
    // a search for the old ticker from finding them.
    made_[i]->hide();
    made_[i]->setObjectName(QString());
  }
  if (fresh) {
    auto *scroll = new ThesesTableScroll(nullptr);
    scroll->setWidget(table_);
    replaceBody(insetTablePanel(scroll));
    // Set after replaceBody(), which resets scroll_ to null.
    scroll_ = scroll;
  }
  // Needed on each refill, not just for a new table, since the number of rows or the lines a claim
  // wraps to may have changed while the width did not. The cast holds because scroll_ is only ever
  // given a ThesesTableScroll.
  static_cast<ThesesTableScroll *>(scroll_)->fitHeight();
}

QWidget *RecommendationsDeskPanel::makeTable() {
  auto *table = new QWidget();
  table->setObjectName(QStringLiteral("research_theses_table"));
  table->setAttribute(Qt::WA_TranslucentBackground);
  auto *column = new QVBoxLayout(table);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *header = new QWidget(table);
  header->setAutoFillBackground(true);
  QPalette fill = header->palette();
  fill.setColor(QPalette::Window, AppSurface::s1);
  header->setPalette(fill);
  QHBoxLayout *titles = thesisRowLayout(header);
  for (std::size_t i = 0; i < kThesisColumns.size(); ++i)
    addThesisCell(titles, i,
                  makeLabel(QString::fromLatin1(kThesisColumns[i].title).toUpper(), tracked(AppType::sectionLabel(), 0.9),
                            AppPalette::mutedText, header));
  column->addWidget(header);
  return table;
}

void RecommendationsDeskPanel::replaceBody(SurfacePanel *table) {
  if (body_) {
    // Hidden at once because deletion waits for the event loop; until then the old body would
    // still take up room in the layout beside the new one.
    body_->hide();
    body_->deleteLater();
  }
  empty_ = nullptr;
  scroll_ = nullptr;
  if (!table) {
    // The rows belong to the table that is leaving with the old body, so both are forgotten
    // together. A null table_ is what makes the next list with entries build a new one.
    made_.clear();
    table_ = nullptr;
    empty_ = new RecommendationsEmptyState();
    body_ = dataPanel(empty_);
  } else {
    body_ = table;
  }
  body_->setParent(this);
  layout()->addWidget(body_);
  body_->show();
}

} // namespace lv
