// The desk's recommendation feed: one card per recommendation, each made only once it scrolls into view.
#pragma once

#include "core/marketdata/MarketRecords.hpp"
#include "core/research/RecommendationRecords.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lv {

class RecommendationCard;

// What a card stands in for before it is made; the real height replaces it once made.
inline constexpr int kFeedEstimatedCardHeight = 560;
inline constexpr int kFeedCardSpacing = 14;

// Places its cards by hand, 14 apart, at the column's width. Cards not yet made count at the
// estimated height, so the scroll range is right long before every card exists.
class RecommendationFeedColumn : public QWidget {
  Q_OBJECT
public:
  using QuoteLookup = std::function<std::optional<StreamQuote>(const std::string &ticker)>;
  using Inspect = std::function<void(const Recommendation &)>;

  RecommendationFeedColumn(QuoteLookup quoteFor, Inspect onInspect, QWidget *parent = nullptr);

  // Drops every card made for the old list; the new cards are made as they come into view.
  void setRecommendations(std::vector<Recommendation> recommendations);
  const std::vector<Recommendation> &recommendations() const { return recommendations_; }
  // Remakes the made cards whose live quote is no longer the one they show.
  void refreshQuotes();
  // Makes the cards that intersect the part of the column on screen, once the layout that places
  // the column has run (queued), or at the release while held.
  void revealVisible();
  // While held, a reveal waits for releaseReveal(), which makes the cards in view at once: the
  // owner holds it while it lays out the page, so the cards come from the column's final place.
  void holdReveal();
  // Returns whether cards were made.
  bool releaseReveal();

  // The card of row `index`, or null while it has not been made.
  RecommendationCard *cardAt(std::size_t index) const;
  std::size_t madeCardCount() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  int rowHeight(std::size_t index, int width) const;
  void placeCards();
  bool revealNow();
  void makeCard(std::size_t index);
  void retireCard(std::size_t index);

  QuoteLookup quoteFor_;
  Inspect onInspect_;
  std::vector<Recommendation> recommendations_;
  std::vector<RecommendationCard *> cards_;
  bool revealQueued_ = false;
  bool revealHeld_ = false;
  bool revealWanted_ = false;
};

// The feed section: the "Output" / "Recommendation feed" title over the column.
class RecommendationFeed : public QWidget {
  Q_OBJECT
public:
  RecommendationFeed(RecommendationFeedColumn::QuoteLookup quoteFor, RecommendationFeedColumn::Inspect onInspect,
                     QWidget *parent = nullptr);
  RecommendationFeedColumn *column() const { return column_; }

private:
  RecommendationFeedColumn *column_;
};

} // namespace lv
