// The desk's market-access tag, rescue panel, watchlist and notes panels and the empty placeholder.
#include "app/research/DeskPanels.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/CollapsiblePanel.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePainter.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/research/DeskValues.hpp"
#include "core/settings/Watchlist.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

namespace {

// Builds the desk's small widgets from values handed to them, and paints the access tag's chip and
// the skeleton rows by hand. The tag is updated in place: setStatus() stores the dot colour and
// sets the word, and paintEvent() draws from that state. The rescue, watchlist and notes panels
// read their data once, while being made, and offer no setter for it. Those three share one
// pattern: a plain column is filled first and then wrapped in a kit panel. Only the rescue panel
// reaches back to the coordinator, when its button spawns a health refresh.
constexpr int kTagPaddingX = 12;
constexpr int kTagPaddingY = 8;
constexpr int kTagDot = 8;
constexpr int kTagGap = 8;
constexpr int kSkeletonRowHeight = 84;

QString panelText(const std::string &text) { return QString::fromStdString(text); }

// Hands back two things: the holder, owned by parent, as the return value, and its layout through
// stack. The margins are zeroed so that the wrapping panel alone decides the padding; callers add
// their rows to *stack.
QWidget *panelColumn(QWidget *parent, int spacing, QVBoxLayout **stack) {
  auto *holder = new QWidget(parent);
  *stack = new QVBoxLayout(holder);
  (*stack)->setContentsMargins(0, 0, 0, 0);
  (*stack)->setSpacing(spacing);
  return holder;
}

QLabel *wrappingNote(const QString &text, QWidget *parent) {
  QLabel *label = makeLabel(text, systemFont(13, QFont::Normal), AppPalette::mutedText, parent);
  label->setWordWrap(true);
  return label;
}

// One placeholder row of the empty state, painted at its index's fade.
class SkeletonRow final : public QWidget {
public:
  // The index drives both the fade and the fill, so rows differ only by their position. The height
  // is fixed and the width follows the layout.
  SkeletonRow(int index, QWidget *parent) : QWidget(parent), index_(index) {
    setFixedHeight(kSkeletonRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so it fades the surface and the blocks together. It multiplies
    // with each colour's own alpha: on row 1 a block of 0.35 comes out at 0.35 * 0.72, about 0.25.
    painter.setOpacity(RecommendationsEmptyState::rowOpacity(index_));
    SurfaceLook row;
    row.fill = white(0.03 + 0.01 * index_);
    row.stroke = white(0.06);
    row.cornerRadius = 12;
    paintSurface(painter, QRectF(rect()), row);

    const auto block = [&painter](const QRectF &area, const QColor &colour) {
      painter.fillPath(continuousRoundedRect(area, 4), colour);
    };
    const qreal inner = width() - 32.0;
    // The left column takes what remains after 16 of padding on each side, a gap of 14 and the
    // right column of 48. At a width of 400, inner is 368 and leftWidth is 306. Below a width of
    // 94 the difference turns negative, so it is held at 0 to keep the rectangles from getting a
    // negative width.
    const qreal leftWidth = std::max<qreal>(0, inner - 14 - 48);
    // 52 is the height of the left stack, whose last block starts at 42 and is 10 high. In a row
    // of 84 this gives a top of 16, leaving 16 below as well. Changing a block's offset or height
    // means changing this total too.
    const qreal top = (height() - 52.0) / 2;
    block(QRectF(16, top, 60, 16), withOpacity(AppPalette::steel, 0.35));
    block(QRectF(16, top + 24, leftWidth, 10), withOpacity(AppPalette::steel, 0.2));
    block(QRectF(16, top + 42, std::min<qreal>(200, leftWidth), 10), withOpacity(AppPalette::steel, 0.14));
    // At a width of 400 this is 336, so the 48 wide blocks end at 384, which is 16 from the edge.
    // The right stack is centred on its own height of 42 (28 + 14) and so starts at 21 in a row of
    // 84.
    const qreal right = 16 + leftWidth + 14;
    const qreal rightTop = (height() - 42.0) / 2;
    block(QRectF(right, rightTop, 48, 22), withOpacity(AppPalette::ocean, 0.18));
    block(QRectF(right, rightTop + 28, 48, 14), withOpacity(AppPalette::steel, 0.22));
  }

private:
  int index_;
};

} // namespace

MarketAccessTag::MarketAccessTag(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("market_access_tag"));
  word_ = makeLabel(QString(), systemFont(12, QFont::DemiBold), AppPalette::ice, this);
  auto *row = new QHBoxLayout(this);
  // The left margin reserves room for the dot, which is painted and not a widget: 12 + 8 + 8 puts
  // the word at 28. It must agree with the positions in paintEvent() and the sum in sizeHint().
  row->setContentsMargins(kTagPaddingX + kTagDot + kTagGap, kTagPaddingY, kTagPaddingX, kTagPaddingY);
  row->addWidget(word_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Gives the tag a word and a dot colour before its first paint. It has to follow the creation of
  // word_, which setStatus() writes to.
  setStatus({DiagnosticSeverity::info, std::string()});
}

// Word and dot come from the severity alone; the message appears only in the tooltip and the
// accessible name. The size policy is fixed, so a word of another width needs updateGeometry() for
// the layout to ask sizeHint() again. The label redraws its own text, but the dot is painted by
// this widget and needs update().
void MarketAccessTag::setStatus(const DiagnosticStatus &status) {
  const QString word = runtimeTagWord(status.severity);
  const QString message = panelText(status.message);
  word_->setText(word);
  dot_ = runtimeTagDot(status.severity);
  setToolTip(plainToolTip(message));
  setAccessibleName(QStringLiteral("Market access: ") + word + QStringLiteral(". ") + message);
  updateGeometry();
  update();
}

QString MarketAccessTag::word() const { return word_->text(); }

// Mirrors the layout's margins: 24 of padding, 8 for the dot and 8 for the gap, so a word 50 wide
// gives a tag 90 wide. The height follows the taller of text and dot, so the dot fits even beside
// a very small font.
QSize MarketAccessTag::sizeHint() const {
  const QSize text = word_->sizeHint();
  return {kTagPaddingX * 2 + kTagDot + kTagGap + text.width(), kTagPaddingY * 2 + std::max(text.height(), kTagDot)};
}

void MarketAccessTag::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  SurfaceLook chip;
  chip.fill = AppSurface::s1;
  chip.stroke = AppSurface::border;
  chip.cornerRadius = 8;
  paintSurface(painter, QRectF(rect()), chip);
  painter.setPen(Qt::NoPen);
  painter.setBrush(dot_);
  painter.drawEllipse(QRectF(kTagPaddingX, (height() - kTagDot) / 2.0, kTagDot, kTagDot));
}

// The message is copied into the banner here and the class has no setter for it. The coordinator
// is kept by reference inside the click handler, so it must outlive this panel.
RuntimeRescuePanel::RuntimeRescuePanel(AppCoordinator &coordinator, const std::string &message, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("runtime_rescue_panel"));
  QVBoxLayout *stack = nullptr;
  QWidget *content = panelColumn(this, 12, &stack);
  stack->addWidget(new StageSectionTitle(QStringLiteral("Market access"), QStringLiteral("Provider connection"), content));
  banner_ = new PremiumStatusBanner(QStringLiteral("Market access"), panelText(message), AppPalette::danger, content);
  banner_->setObjectName(QStringLiteral("runtime_rescue_banner"));
  stack->addWidget(banner_);
  QLabel *advice = makeLabel(QStringLiteral("Lumbrevault connects directly to its market provider. Check the network and "
                                            "retry; the error above remains visible if access fails."),
                             systemFont(12, QFont::Normal), AppPalette::mutedText, content);
  advice->setWordWrap(true);
  stack->addWidget(advice);
  checkAccess_ = new PremiumButton(QStringLiteral("Check Access"), PremiumGhostButtonStyle{}, content);
  checkAccess_->setObjectName(QStringLiteral("check_access"));
  // A click only starts the refresh as a task and returns at once; nothing here waits for the
  // outcome or shows it. Having this as context ends the connection when the panel is destroyed.
  QObject::connect(checkAccess_, &QAbstractButton::clicked, this,
                   [&coordinator] { coordinator.tasks().spawn(ignoringResult(coordinator.refreshHealthStatus())); });
  stack->addWidget(checkAccess_, 0, Qt::AlignLeft);

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(glassPanel(content));
}

// The name is used twice, in the body and as the header's summary, so the selection can be read
// while the panel is collapsed. Without a watchlist the summary is "None" and the body a single
// note.
CollapsiblePanel *makeWatchlistsPanel(const std::optional<Watchlist> &watchlist, bool expanded, QWidget *parent) {
  QVBoxLayout *stack = nullptr;
  QWidget *content = panelColumn(parent, kCollapsibleSpacing, &stack);
  if (watchlist) {
    QLabel *name = new NameLabel(panelText(watchlist->name), systemFont(18, QFont::DemiBold), AppPalette::ice, content);
    name->setObjectName(QStringLiteral("watchlist_panel_name"));
    stack->addWidget(name);
    QStringList tickers;
    for (const std::string &ticker : watchlist->tickers)
      tickers.push_back(panelText(ticker));
    // Two tickers "AAA" and "BBB" become "AAA, BBB". A watchlist without tickers still gets this
    // label, with empty text.
    QLabel *list = wrappingNote(tickers.join(QStringLiteral(", ")), content);
    list->setObjectName(QStringLiteral("watchlist_panel_tickers"));
    stack->addWidget(list);
  } else {
    QLabel *none = wrappingNote(QStringLiteral("No watchlist selected."), content);
    none->setObjectName(QStringLiteral("watchlist_panel_empty"));
    stack->addWidget(none);
  }
  auto *panel = new CollapsiblePanel(QStringLiteral("Watchlists"), watchlist ? panelText(watchlist->name) : QStringLiteral("None"),
                                     expanded, content, parent);
  panel->setObjectName(QStringLiteral("watchlists_panel"));
  return panel;
}

// An empty list gives the hint and a header of "0 entries", since the loop below then adds
// nothing.
CollapsiblePanel *makeNotesPanel(const std::vector<std::string> &notes, bool expanded, QWidget *parent) {
  QVBoxLayout *stack = nullptr;
  QWidget *content = panelColumn(parent, kCollapsibleSpacing, &stack);
  if (notes.empty()) {
    QLabel *none = wrappingNote(QStringLiteral("No notes yet. Run a research cycle to populate."), content);
    none->setObjectName(QStringLiteral("notes_panel_empty"));
    stack->addWidget(none);
  }
  // Every note has its row: the count in the header is the count of rows.
  for (std::size_t index = 0; index < notes.size(); ++index) {
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Numbers start at 1 while the index starts at 0. The label is aligned to the top so that it
    // stays beside the first line of a note that wraps.
    QLabel *number = makeLabel(QString::number(index + 1) + QStringLiteral("."), monospacedFont(11, QFont::Medium),
                               AppPalette::ember, content);
    row->addWidget(number, 0, Qt::AlignTop);
    QLabel *text = wrappingNote(panelText(notes[index]), content);
    text->setObjectName(QStringLiteral("notes_panel_row"));
    row->addWidget(text, 1);
    // The row layout was made without a parent; adding it to the stack hands over its ownership.
    // The labels belong to content already.
    stack->addLayout(row);
  }
  auto *panel = new CollapsiblePanel(QStringLiteral("Operator Notes"), QString::number(notes.size()) + QStringLiteral(" entries"),
                                     expanded, content, parent);
  panel->setObjectName(QStringLiteral("notes_panel"));
  return panel;
}

RecommendationsEmptyState::RecommendationsEmptyState(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("recommendations_empty_state"));
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(12);
  for (int index = 0; index < 3; ++index)
    stack->addWidget(new SkeletonRow(index, this));
  caption_ = makeLabel(QStringLiteral("Run Research to see recommendations"), systemFont(13, QFont::Normal),
                       withOpacity(AppPalette::mutedText, 0.65), this);
  // The 6 on top adds to the stack's spacing of 12, setting the caption 18 below the last row.
  caption_->setContentsMargins(0, 6, 0, 0);
  stack->addWidget(caption_, 0, Qt::AlignHCenter);
}

// Linear, with no clamp: index 3 would still give 0.16, but index 4 falls below zero. The
// constructor uses 0 to 2, so a longer placeholder needs a smaller step.
qreal RecommendationsEmptyState::rowOpacity(int index) { return 1.0 - 0.28 * index; }

} // namespace lv
