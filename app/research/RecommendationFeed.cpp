// The recommendation feed: cards placed by hand and made only once any part of them is on screen.
#include "app/research/RecommendationFeed.hpp"

#include "app/kit/StageSectionTitle.hpp"
#include "app/research/RecommendationCard.hpp"

#include <QMetaObject>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <utility>

namespace lv {

// Shows a list of recommendations as a column of cards placed by hand, and builds a card only when
// its row reaches the screen. A row without a card counts at an estimated height, so the column
// can report its full height early. A new list, a resize or a show asks for a reveal, which is
// queued, or put off until release while a hold is on. The reveal then makes the cards in view,
// places them all again and reports the new height. The list and the card pointers share one
// index, with null for a row not yet made.
RecommendationFeedColumn::RecommendationFeedColumn(QuoteLookup quoteFor, Inspect onInspect, QWidget *parent)
    : QWidget(parent), quoteFor_(std::move(quoteFor)), onInspect_(std::move(onInspect)) {
  setObjectName(QStringLiteral("recommendation_feed_column"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void RecommendationFeedColumn::setRecommendations(std::vector<Recommendation> recommendations) {
  // Cards go before the list is replaced, because each one's inspect callback looks up its
  // recommendation by row in that list.
  for (std::size_t index = 0; index < cards_.size(); ++index)
    retireCard(index);
  recommendations_ = std::move(recommendations);
  // Every row starts without a card, so three rows first measure 3 * 560 + 2 * 14 = 1708.
  cards_.assign(recommendations_.size(), nullptr);
  placeCards();
  updateGeometry();
  revealVisible();
}

void RecommendationFeedColumn::refreshQuotes() {
  bool remade = false;
  for (std::size_t index = 0; index < cards_.size(); ++index) {
    if (!cards_[index])
      continue;
    // Both sides are optionals, so a quote that appears or vanishes counts as a change just as a
    // new value does.
    if (quoteFor_(recommendations_[index].ticker) == cards_[index]->liveQuote())
      continue;
    retireCard(index);
    makeCard(index);
    remade = true;
  }
  if (remade)
    placeCards();
}

void RecommendationFeedColumn::revealVisible() {
  if (revealHeld_) {
    revealWanted_ = true;
    return;
  }
  if (revealQueued_)
    return;
  // Queued: the layout that gives the column its new height runs first.
  revealQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before any card is made, so a reveal asked for during this one can queue another
        // pass.
        revealQueued_ = false;
        // A hold may have begun after this call was queued; the request is then kept for
        // releaseReveal().
        if (revealHeld_) {
          revealWanted_ = true;
          return;
        }
        revealNow();
      },
      Qt::QueuedConnection);
}

void RecommendationFeedColumn::holdReveal() { revealHeld_ = true; }

bool RecommendationFeedColumn::releaseReveal() {
  revealHeld_ = false;
  if (!revealWanted_)
    return false;
  revealWanted_ = false;
  return revealNow();
}

bool RecommendationFeedColumn::revealNow() {
  if (!isVisible() || recommendations_.empty())
    return false;
  // The part of the column its ancestors leave on screen, in the column's coordinates.
  QRect visible = rect();
  QPoint offset;
  for (const QWidget *widget = this; widget->parentWidget() && !widget->isWindow(); widget = widget->parentWidget()) {
    // The offset adds up positions on the way to the window, so each ancestor's rectangle can be
    // moved into column coordinates and intersected.
    offset += widget->pos();
    visible &= widget->parentWidget()->rect().translated(-offset);
  }
  if (visible.isEmpty())
    return false;
  // Rows are walked with the real height of each card made so far, so a card shorter or taller
  // than the estimate moves the rows below it before they are judged.
  bool made = false;
  const int columnWidth = width();
  int top = 0;
  for (std::size_t index = 0; index < cards_.size() && top <= visible.bottom(); ++index) {
    // With 0 to 899 on screen and cards that turn out 560 high, rows at 0 and 574 are made and the
    // walk stops at 1148. At a real height of 400 the rows fall at 0, 414 and 828, so a third is
    // made.
    if (!cards_[index] && top + kFeedEstimatedCardHeight > visible.top()) {
      makeCard(index);
      made = true;
    }
    top += rowHeight(index, columnWidth) + kFeedCardSpacing;
  }
  if (!made)
    return false;
  placeCards();
  updateGeometry();
  return true;
}

RecommendationCard *RecommendationFeedColumn::cardAt(std::size_t index) const {
  return index < cards_.size() ? cards_[index] : nullptr;
}

std::size_t RecommendationFeedColumn::madeCardCount() const {
  std::size_t count = 0;
  for (const RecommendationCard *card : cards_)
    count += card ? 1 : 0;
  return count;
}

int RecommendationFeedColumn::rowHeight(std::size_t index, int width) const {
  const RecommendationCard *card = cards_[index];
  if (!card)
    return kFeedEstimatedCardHeight;
  // A widget without height-for-width returns -1 here, and its size hint is used instead.
  const int height = card->heightForWidth(width);
  return height >= 0 ? height : card->sizeHint().height();
}

int RecommendationFeedColumn::heightForWidth(int width) const {
  int total = 0;
  for (std::size_t index = 0; index < cards_.size(); ++index)
    total += rowHeight(index, width) + (index == 0 ? 0 : kFeedCardSpacing);
  return total;
}

QSize RecommendationFeedColumn::sizeHint() const { return {640, heightForWidth(640)}; }

QSize RecommendationFeedColumn::minimumSizeHint() const { return {320, 0}; }

void RecommendationFeedColumn::placeCards() {
  const int columnWidth = width();
  int y = 0;
  for (std::size_t index = 0; index < cards_.size(); ++index) {
    const int height = rowHeight(index, columnWidth);
    if (cards_[index])
      cards_[index]->setGeometry(0, y, columnWidth, height);
    y += height + kFeedCardSpacing;
  }
}

void RecommendationFeedColumn::makeCard(std::size_t index) {
  const Recommendation &recommendation = recommendations_[index];
  auto *card = new RecommendationCard(recommendation, quoteFor_(recommendation.ticker),
                                      [this, index] { onInspect_(recommendations_[index]); }, this);
  cards_[index] = card;
  // A child added to a parent already on screen stays hidden until it is shown explicitly.
  card->show();
}

void RecommendationFeedColumn::retireCard(std::size_t index) {
  RecommendationCard *card = cards_[index];
  if (!card)
    return;
  // Later, since the card may be the sender of the signal being handled.
  card->hide();
  // The card lives on until the event loop deletes it; without its name, a search by object name
  // no longer finds it.
  card->setObjectName(QString());
  card->deleteLater();
  cards_[index] = nullptr;
}

void RecommendationFeedColumn::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  placeCards();
  // Card heights depend on width alone, so a change of height only does not ask the parent for a
  // new layout.
  if (event->oldSize().width() != event->size().width())
    updateGeometry();
  revealVisible();
}

void RecommendationFeedColumn::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // revealNow() does nothing while the column is hidden, so becoming visible has to ask again.
  revealVisible();
}

RecommendationFeed::RecommendationFeed(RecommendationFeedColumn::QuoteLookup quoteFor,
                                       RecommendationFeedColumn::Inspect onInspect, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("recommendation_feed"));
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(12);
  auto *title = new StageSectionTitle(QStringLiteral("Output"), QStringLiteral("Recommendation feed"), this);
  title->setContentsMargins(2, 0, 0, 0);
  stack->addWidget(title);
  column_ = new RecommendationFeedColumn(std::move(quoteFor), std::move(onInspect), this);
  stack->addWidget(column_);
}

} // namespace lv
