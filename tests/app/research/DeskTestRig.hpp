// The research desk over a coordinator whose runs go through the scripted model, and recommendations to publish.
#pragma once

#include "tests/app/core/ResearchRig.hpp"

#include "app/research/RecommendationCard.hpp"
#include "app/research/RecommendationFeed.hpp"
#include "app/research/ResearchDeskView.hpp"

#include <QScrollArea>
#include <QScrollBar>

#include <memory>
#include <string>
#include <vector>

namespace lv::testing {

// The id joins all three arguments with "|", so deskEvidence("Wire") gets "Wire||" and two calls
// with equal arguments share an id. The id and the title must be built before the strings are
// moved into the item.
inline EvidenceItem deskEvidence(std::string source, std::string url = {}, std::string sourceDomain = {}) {
  EvidenceItem item;
  item.id = source + "|" + url + "|" + sourceDomain;
  item.title = "Observation from " + source;
  item.source = std::move(source);
  item.url = std::move(url);
  item.sourceDomain = std::move(sourceDomain);
  item.provenanceStatus = "captured";
  return item;
}

inline EvidenceItem degradedEvidence(std::string source) {
  EvidenceItem item = deskEvidence(std::move(source));
  // The status stays "captured", so the warning code alone makes this item count as degraded.
  item.warningCode = "stale_capture";
  return item;
}

inline Recommendation deskRecommendation(std::string ticker, std::int64_t confidence = 60,
                                         std::vector<EvidenceItem> evidence = {}) {
  Recommendation made;
  // Reads the ticker before the next line moves it away; swapping the two would leave the id
  // without it.
  made.id = "rec-" + ticker;
  made.ticker = std::move(ticker);
  made.action = RecommendationAction::buy;
  made.confidence = confidence;
  made.reasoning = "Closes held above the 50-day average.";
  made.catalyst = "Quarterly report next week.";
  made.quantity = 10;
  made.currentPrice = 228.375;
  made.scoreDelta = 1.25;
  // Four closes are enough for the card to show volatility30d, and the last one equals
  // currentPrice.
  made.sparkline = {220, 224, 226, 228.375};
  made.evidence = std::move(evidence);
  made.priceChange24h = -0.4;
  made.volatility30d = 24.5;
  made.marketTag = "trend-up";
  return made;
}

struct DeskRig {
  ResearchRig setup;
  std::unique_ptr<AppCoordinator> coordinator;
  std::unique_ptr<ResearchDeskView> desk;

  explicit DeskRig(QSize size = {1280, 2400}) {
    coordinator = setup.make();
    desk = std::make_unique<ResearchDeskView>(*coordinator);
    desk->resize(size);
    desk->show();
    settle();
  }
  ~DeskRig() {
    // The view was built on a reference to the coordinator, so it has to go first.
    desk.reset();
    coordinator.reset();
  }

  AppCoordinator &app() { return *coordinator; }
  ResearchStore &research() { return coordinator->researchStore; }
  RecommendationFeedColumn &feed() { return *desk->feed()->column(); }

  void settle() {
    // Handling one round of events can post more, such as layout work after a store change, so the
    // queue is drained several times.
    for (int round = 0; round < 5; ++round)
      drainEvents();
  }
  // Scrolls the feed's top to the top of the page, then lets its cards be made.
  void revealFeed() {
    settle();
    QWidget *page = desk->scrollArea()->widget();
    // The feed's origin in page coordinates is the scroll value that brings it to the top; the bar
    // limits it to its own range.
    desk->scrollArea()->verticalScrollBar()->setValue(desk->feed()->mapTo(page, QPoint(0, 0)).y());
    settle();
  }
  // Null while the row's card has not been made, so call revealFeed() first.
  RecommendationCard *card(std::size_t index) { return feed().cardAt(index); }
  template <class Widget> Widget *named(const QString &name) { return desk->findChild<Widget *>(name); }
};

} // namespace lv::testing
