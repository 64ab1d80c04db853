// The recommendation card's derived values and what it shows, the desk-wide evidence figures and the
// feed that makes cards only once they scroll into view.
#include "tests/app/research/DeskTestRig.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/DataBar.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/SparklineView.hpp"
#include "app/kit/TokenCloud.hpp"
#include "app/research/DeskPanels.hpp"
#include "app/research/DeskValues.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "core/foundation/Fmt.hpp"
#include "tests/support/ScopedNumberLocales.hpp"

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lv {
namespace {

using namespace lv::testing;

QString cardQt(const std::string &text) { return QString::fromStdString(text); }

TEST(DeskValues, LeadAndEvidenceCountsFollowTheSharedRules) {
  // Counts as degraded through its status alone: the word is found inside a longer text and in
  // capitals.
  EvidenceItem shouted = deskEvidence("Wire");
  shouted.provenanceStatus = "Partly DEGRADED capture";
  // The status stays "captured" and no code is set, so only the message can make this item count.
  EvidenceItem onlyMessage = deskEvidence("Wire");
  onlyMessage.warningMessage = "Snippet truncated";
  struct Case {
    const char *description;
    std::vector<Recommendation> recommendations;
    const char *lead; // null: none
    std::size_t total;
    std::size_t degraded;
  };
  // In the last case A holds the shouted item and a plain one, B a coded and a message-only one:
  // four in total, three degraded. B leads with 20 against 10. In the case before it B and C tie
  // at 80, and the earlier one wins.
  const Case cases[] = {
      {"empty list", {}, nullptr, 0, 0},
      {"the earliest of equal greatest confidences leads",
       {deskRecommendation("A", 40), deskRecommendation("B", 80), deskRecommendation("C", 80)}, "B", 0, 0},
      {"degraded by status in capitals, by code and by message alone",
       {deskRecommendation("A", 10, {shouted, deskEvidence("Desk")}), deskRecommendation("B", 20, {degradedEvidence("X"), onlyMessage})},
       "B", 4, 3},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.description);
    const Recommendation *lead = leadRecommendation(test.recommendations);
    // Both sides become optionals, so "no lead" compares as a value and a null pointer is never
    // read.
    EXPECT_EQ(lead ? std::optional(lead->ticker) : std::nullopt, test.lead ? std::optional<std::string>(test.lead) : std::nullopt);
    EXPECT_EQ(totalEvidenceCount(test.recommendations), test.total);
    EXPECT_EQ(degradedEvidenceCount(test.recommendations), test.degraded);
  }
}

TEST(DeskValues, CardValuesDeriveStrengthFiguresDomainsTagsAndTrust) {
  // Carries capitals in its type and a host in its address, so it serves both the strength and the
  // domain cases.
  EvidenceItem primary = deskEvidence("Issuer", "https://investor.example.com/q2");
  primary.sourceType = "PRIMARY";
  struct Case {
    const char *description;
    std::string assetClass;
    std::vector<EvidenceItem> evidence;
    const char *strength;
    const char *figure;
    std::vector<std::string> domains;
    std::vector<QString> tags;
    const char *bannerTitle; // null: none
    const char *bannerMessage;
  };
  const std::vector<Case> cases = {
      {"no evidence", "equity", {}, "NO EVIDENCE", "0", {}, {}, "No evidence attached",
       "This recommendation has no linked sources. Treat it as degraded research output until evidence is collected."},
      {"one of four degraded", "equity",
       {deskEvidence("A", "", "a.example"), degradedEvidence("B"), deskEvidence("C"), deskEvidence("D")},
       "1 DEGRADED", "4 / 1 warn", {"a.example", "B", "C"}, {}, "Evidence needs review",
       "1 source reported missing, degraded, or warning metadata."},
      {"two degraded outrank a primary source", "equity", {primary, degradedEvidence("B"), degradedEvidence("C")},
       "2 DEGRADED", "3 / 2 warn", {"investor.example.com", "B", "C"}, {}, "Evidence needs review",
       "2 sources reported missing, degraded, or warning metadata."},
      {"a primary source in any case", "equity", {primary}, "PRIMARY SOURCED", "1", {"investor.example.com"}, {}, nullptr, ""},
      {"domains: kept www. in sourceDomain, every www. dropped from a host, unknown, duplicates, three at most", "equity",
       {deskEvidence("S", "", "www.kept.example"), deskEvidence("S", "https://www.a.www.example.org/x"),
        deskEvidence("", "not a url"), deskEvidence("S", "", "www.kept.example"), deskEvidence("S", "", "fifth")},
       "SOURCED", "5", {"www.kept.example", "a.example.org", "Unknown source"}, {}, nullptr, ""},
      {"signals in order", "Crypto",
       {deskEvidence("Prediction Market"), deskEvidence("Volume Monitor"), deskEvidence("SEC Insider Filing")}, "SOURCED",
       "3", {"Prediction Market", "Volume Monitor", "SEC Insider Filing"}, {"INSIDER BUY", "VOL SPIKE", "PRED MKT"}, nullptr, ""},
      {"crypto has no insider signal; a case-different source matches nothing", "crypto",
       {deskEvidence("SEC Insider Filing"), deskEvidence("volume monitor")}, "SOURCED", "2",
       {"SEC Insider Filing", "volume monitor"}, {}, nullptr, ""},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.description);
    Recommendation recommendation = deskRecommendation("AAPL", 50, test.evidence);
    recommendation.assetClass = test.assetClass;
    // No live quote is passed, because none of the values checked here depends on one.
    const CardValues values = cardValues(recommendation, std::nullopt);
    EXPECT_EQ(values.evidenceStrengthLabel, test.strength);
    EXPECT_EQ(values.evidenceFigure, test.figure);
    EXPECT_EQ(values.evidenceDomains, test.domains);
    std::vector<QString> tags;
    // Only the texts are compared, in order; the tints of the tags are not part of this table.
    for (const CardSignalTag &tag : values.signalTags)
      tags.push_back(tag.text);
    EXPECT_EQ(tags, test.tags);
    // Stops this test if the banner's presence is wrong. For cases without a banner the message
    // column is not read.
    ASSERT_EQ(values.trustBanner.has_value(), test.bannerTitle != nullptr);
    if (values.trustBanner) {
      EXPECT_EQ(values.trustBanner->title, test.bannerTitle);
      EXPECT_EQ(values.trustBanner->message, test.bannerMessage);
    }
  }
  // Both forms turn the hyphen into a space: the text is in capitals, the caption capitalises each
  // word.
  EXPECT_EQ(marketTagText("trend-up"), "TREND UP");
  EXPECT_EQ(marketTagCaption("trend-up"), "Trend Up");
  EXPECT_EQ(marketTagText(""), "");
}

TEST(DeskValues, ActionTintsLeaveOnlyTheNeutralColourToTheCaller) {
  using A = RecommendationAction;
  // Hold and none are each run with two neutral colours to show that the given one comes back
  // unchanged. Buy, cover, sell and short keep their fixed tint whichever neutral they are given.
  const struct {
    A action;
    QColor neutral;
    QColor expected;
  } cases[] = {
      {A::buy, AppPalette::ember, AppPalette::success},      {A::cover, AppPalette::mutedText, AppPalette::success},
      {A::sell, AppPalette::ember, AppPalette::danger},      {A::short_, AppPalette::mutedText, AppPalette::danger},
      {A::hold, AppPalette::ember, AppPalette::ember},       {A::hold, AppPalette::mutedText, AppPalette::mutedText},
      {A::none, AppPalette::ember, AppPalette::ember},       {A::none, AppPalette::mutedText, AppPalette::mutedText},
  };
  for (const auto &c : cases)
    EXPECT_EQ(recommendationActionTint(c.action, c.neutral), c.expected)
        << toRaw(c.action) << " with " << c.neutral.name().toStdString();
}

TEST(RecommendationCard, ShowsLiveOrStoredPriceTintsAndBarsAsItsInputsSay) {
  // A change of exactly zero is the boundary: it counts as a rise, so the card shows a plus sign,
  // the upward arrow and a success outline.
  StreamQuote flat;
  flat.ticker = "AAPL";
  flat.price = 250;
  flat.change24h = 0;
  // A confidence beyond 100 is shown as it is: the text reads 150% and the bar's ratio is 1.5, not
  // clamped to 1.
  Recommendation stored = deskRecommendation("AAPL", 150);
  // There are four closes here, so the dash checked below comes from the value not being a number
  // and not from a short price series.
  stored.volatility30d = std::numeric_limits<double>::quiet_NaN();
  Recommendation none = deskRecommendation("TSLA");
  none.action = RecommendationAction::none;

  // The quote's price of 250 and its change take the place of the stored 228.375 and -0.4.
  RecommendationCard live(stored, flat, {});
  EXPECT_EQ(live.findChild<QLabel *>("card_price")->text(), cardQt(Fmt::currency(250, 2)));
  EXPECT_EQ(live.findChild<QLabel *>("card_change")->text(), cardQt(Fmt::signedPercent(0, 2)));
  EXPECT_TRUE(live.findChild<QLabel *>("card_change")->text().startsWith("+"));
  EXPECT_EQ(live.findChild<SymbolView *>("card_change_arrow")->systemName(), "arrow.up.right");
  EXPECT_EQ(live.liveOutlineWidth(), 1.0);
  EXPECT_EQ(live.liveOutlineColor(), withOpacity(AppPalette::success, 0.22));
  EXPECT_EQ(live.findChild<DataBar *>("card_conviction")->valueText()->text(), "150%");
  EXPECT_DOUBLE_EQ(live.findChild<DataBar *>("card_conviction")->ratio(), 1.5);
  EXPECT_EQ(live.findChild<DataBar *>("card_volatility")->valueText()->text(), "—");
  EXPECT_EQ(live.findChild<InsightTag *>("card_market_tag")->text(), "TREND UP");
  EXPECT_EQ(live.findChild<QLabel *>("card_pulse_tag")->text(), "Trend Up");
  EXPECT_EQ(live.findChild<InsightTag *>("card_sources")->text(), "0 SOURCES");
  EXPECT_EQ(live.findChild<InsightTag *>("card_strength")->tint(), AppPalette::success);
  // The brief has no evidence, so the parts naming sources are not created at all, and the trust
  // banner stands in their place.
  EXPECT_EQ(live.findChild<QLabel *>("card_first_source"), nullptr);
  EXPECT_EQ(live.domainCloud(), nullptr);
  ASSERT_NE(live.trustBannerView(), nullptr);

  // The same recommendation without a quote falls back to its stored price and change; -0.4 turns
  // the arrow down and the live outline has no width.
  RecommendationCard storedCard(stored, std::nullopt, {});
  EXPECT_EQ(storedCard.findChild<QLabel *>("card_price")->text(), cardQt(Fmt::currency(228.375, 2)));
  EXPECT_EQ(storedCard.findChild<QLabel *>("card_change")->text(), cardQt(Fmt::signedPercent(-0.4, 2)));
  EXPECT_EQ(storedCard.findChild<SymbolView *>("card_change_arrow")->systemName(), "arrow.down.right");
  EXPECT_EQ(storedCard.liveOutlineWidth(), 0.0);

  // The card hands mutedText to the tint rule as its neutral, and the badge, the evidence button
  // and the sparkline all take that one colour.
  RecommendationCard muted(none, std::nullopt, {});
  InsightTag *badge = muted.findChild<InsightTag *>("card_action");
  EXPECT_EQ(badge->text(), "NONE");
  EXPECT_EQ(badge->systemImage(), std::optional<QString>("minus"));
  EXPECT_EQ(badge->tint(), AppPalette::mutedText);
  EXPECT_EQ(muted.evidenceButton()->buttonStyle().tint, AppPalette::mutedText);
  EXPECT_EQ(muted.sparkline()->data().lineColor, AppPalette::mutedText);
  EXPECT_EQ(muted.sparkline()->accessibleName(), "Price trend sparkline for TSLA");

  // One degraded item out of two is enough for the danger tint and the review warning. The first
  // source is the first in evidence order, degraded or not.
  RecommendationCard degraded(deskRecommendation("MSFT", 60, {degradedEvidence("Wire"), deskEvidence("Desk")}), std::nullopt, {});
  EXPECT_EQ(degraded.findChild<InsightTag *>("card_strength")->tint(), AppPalette::danger);
  EXPECT_NE(degraded.findChild<QLabel *>("card_review_warning"), nullptr);
  EXPECT_EQ(degraded.findChild<QLabel *>("card_first_source")->text(), "Wire");
}

// Volatility from one return is no measurement: the card shows "—" and says why, and a brief with
// enough closes keeps its figure.
TEST(RecommendationCard, VolatilityFromTooFewClosesIsADashWithItsReason) {
  struct Case {
    const char *description;
    std::vector<double> sparkline;
    double volatility;
    const char *shown;
    bool explained;
  };
  // A series of n closes gives n - 1 returns: two closes leave one return and a volatility of 0
  // that says nothing, so a dash is shown. Three closes give two returns, and 12.34 appears with
  // one decimal as "12.3%".
  const Case cases[] = {
      {"two closes, one return", {220, 224}, 0, "\u2014", true},
      {"one close", {220}, 0, "\u2014", true},
      {"three closes, two returns", {220, 224, 221}, 12.34, "12.3%", false},
  };
  // Fixes the decimal sign and percent style the expected texts are written in, whatever the
  // machine's own settings.
  const test::ScopedNumberLocales english("C.UTF-8", "en_US");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    Recommendation brief = deskRecommendation("AAPL", 60);
    brief.sparkline = c.sparkline;
    brief.volatility30d = c.volatility;
    RecommendationCard card(brief, std::nullopt, {});
    auto *bar = card.findChild<DataBar *>("card_volatility");
    EXPECT_EQ(bar->valueText()->text().toStdString(), c.shown);
    // Checked in both directions: the reason must be there with a dash and absent beside a real
    // figure.
    EXPECT_EQ(bar->toolTip().contains("needs at least 3 closes"), c.explained) << bar->toolTip().toStdString();
  }
}

// A German user reads every figure of the card with Fmt's decimal comma, grouping and percent style,
// whatever the C library's locale.
TEST(RecommendationCard, FiguresInAGermanUsersLocale) {
  // The two locales differ on purpose. Any figure formatted through the C library would show a
  // decimal point and fail below.
  const test::ScopedNumberLocales german("C.UTF-8", "de_DE");
  ASSERT_TRUE(german.applied());
  Recommendation shown = deskRecommendation("AAPL", 72);
  // Above one thousand, so that the grouping point is tested too: 1500 becomes "1.500".
  shown.quantity = 1500;
  shown.currentPrice = 1228.375;
  shown.volatility30d = 35.52;
  RecommendationCard card(shown, std::nullopt, {});
  const std::string price = Fmt::currency(1228.375, 2, "de_DE");
  // Checks the formatter's own output first: 1228.375 must round to "1.228,38". Without this, the
  // comparisons with the card would pass even if both sides were wrong in the same way.
  EXPECT_NE(price.find("1.228,38"), std::string::npos) << price;
  EXPECT_EQ(card.findChild<QLabel *>("card_price")->text(), cardQt(price));
  // German style puts a no-break space, U+00A0, before the percent sign; an ordinary space would
  // not match. The -0.4 comes from deskRecommendation.
  EXPECT_EQ(card.findChild<QLabel *>("card_change")->text(), QString::fromUtf8("-0,40\u00A0%"));
  EXPECT_EQ(card.findChild<DataBar *>("card_conviction")->valueText()->text(), QString::fromUtf8("72\u00A0%"));
  EXPECT_EQ(card.findChild<DataBar *>("card_volatility")->valueText()->text(), QString::fromUtf8("35,5\u00A0%"));
  EXPECT_EQ(card.findChild<DataBar *>("card_delta_bar")->valueText()->text(), "+1,25");
  EXPECT_EQ(card.findChild<LabeledMetric *>("card_metric_qty")->valueText()->text(), "1.500");
  EXPECT_EQ(card.findChild<LabeledMetric *>("card_metric_24h")->valueText()->text(), QString::fromUtf8("-0,40\u00A0%"));
  EXPECT_EQ(card.findChild<LabeledMetric *>("card_metric_price")->valueText()->text(), cardQt(price));
}

TEST(RecommendationCard, HoverScalesTheSurfaceAndOutsideTextStaysLiteral) {
  // With motion reduced, the look can be compared right after each event, with no animation to
  // wait for. The setting is not tied to the card, so it is switched back at the end for the tests
  // that follow.
  setReduceMotion(true);
  Recommendation marked = deskRecommendation("AAPL", 70, {deskEvidence("<b>Wire</b>")});
  // Rich text detection would take these strings for markup, so the plain text format checked
  // below is what keeps them literal and stops the image and the link from being interpreted.
  marked.reasoning = "<img src=\"https://example.invalid/x.png\"> <b>bold</b>";
  marked.catalyst = "<a href=\"https://example.invalid\">click</a>";
  RecommendationCard card(marked, std::nullopt, {});
  card.resize(900, 700);
  card.show();
  for (const char *name : {"card_reasoning", "card_catalyst", "card_first_source", "card_ticker"}) {
    SCOPED_TRACE(name);
    QLabel *label = card.findChild<QLabel *>(name);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  EXPECT_EQ(card.findChild<QLabel *>("card_reasoning")->text(), cardQt(marked.reasoning));

  EXPECT_EQ(card.look().scale, 1.0);
  // The events are sent straight to the card, so hovering does not depend on where the real
  // pointer is, and sendEvent returns only after they are handled.
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QApplication::sendEvent(&card, &enter);
  EXPECT_TRUE(card.isHovered());
  // The card's look is compared with the function that derives it from action and hover state; the
  // two lines after it pin the actual numbers.
  EXPECT_EQ(card.look(), recommendationCardLook(RecommendationAction::buy, true));
  EXPECT_EQ(card.look().scale, 1.005);
  EXPECT_EQ(card.look().stroke, withOpacity(AppPalette::success, 0.45));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&card, &leave);
  EXPECT_EQ(card.look(), recommendationCardLook(RecommendationAction::buy, false));
  setReduceMotion(false);
}

// A source's host is longer than a ticker: its chip holds it whole ("finance.yahoo.com", not a
// middle cut at both ends) at every width a card is given on the desk.
TEST(RecommendationCard, SourceChipsShowTheirHostsWhole) {
  // Three different hosts with healthy evidence, so the list of three domains is full and none is
  // dropped as a duplicate.
  Recommendation run = deskRecommendation("AAPL", 70,
                                          {deskEvidence("Yahoo", "https://finance.yahoo.com/quote/AAPL"),
                                           deskEvidence("Issuer", "https://investor.apple.com/q2"),
                                           deskEvidence("Wire", "https://www.reuters.com/markets")});
  for (const int width : {420, 640, 900}) {
    SCOPED_TRACE(width);
    RecommendationCard card(run, std::nullopt, {});
    // heightForWidth gives a negative number when the layout does not tie height to width; 900 is
    // then used so that the card still gets a usable size.
    card.resize(width, card.heightForWidth(width) > 0 ? card.heightForWidth(width) : 900);
    card.show();
    // The chips get their positions during layout, so the widths are meaningful only after the
    // events have run.
    drainEvents();
    ASSERT_NE(card.domainCloud(), nullptr);
    const std::vector<TokenChip *> chips = card.domainCloud()->chips();
    ASSERT_EQ(chips.size(), 3u);
    for (const TokenChip *chip : chips) {
      SCOPED_TRACE(chip->text().toStdString());
      // A chip at least as wide as its size hint has room for the whole text. Its right edge is
      // then mapped into the card's coordinates, because chip positions are relative to their own
      // parent.
      EXPECT_GE(chip->width(), chip->sizeHint().width()) << "the chip cuts its host";
      EXPECT_LE(chip->mapTo(&card, QPoint(chip->width(), 0)).x(), card.width()) << "the chip runs past the card";
    }
  }
}

TEST(RecommendationCard, CopyTickerLeavesOnlyTheTickerOnTheClipboard) {
  RecommendationCard card(deskRecommendation("NVDA"), std::nullopt, {});
  // The clipboard takes ownership in setMimeData, so this object is not deleted here and must not
  // be touched after the copy replaces it.
  auto *held = new QMimeData;
  held->setHtml("<b>old</b>");
  held->setText("old");
  // A private format beside HTML and text: all three must give way, so replacing only the text of
  // the old contents would fail.
  held->setData("application/x-lumbrevault-test", "payload");
  QGuiApplication::clipboard()->setMimeData(held);
  PremiumButton *copy = card.findChild<PremiumButton *>("copy_ticker_NVDA");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->accessibleName(), "Copy NVDA to clipboard");
  copy->click();
  // Fetched after the click, since copying replaces the data object that was held before.
  const QMimeData *now = QGuiApplication::clipboard()->mimeData();
  EXPECT_EQ(now->text(), "NVDA");
  EXPECT_FALSE(now->hasHtml());
  EXPECT_FALSE(now->hasFormat("application/x-lumbrevault-test"));
}

TEST(RecommendationFeed, MakesCardsOnlyAsTheyScrollIntoView) {
  // Much shorter than the rig's default of 2400, so the feed begins below the visible part and no
  // card may exist yet.
  DeskRig rig({1280, 900});
  std::vector<Recommendation> many;
  for (int index = 0; index < 40; ++index)
    many.push_back(deskRecommendation("T" + std::to_string(index)));
  rig.research().recommendations.set(many);
  rig.settle();
  EXPECT_EQ(rig.feed().madeCardCount(), 0u) << "the feed is below the fold";

  rig.revealFeed();
  const std::size_t made = rig.feed().madeCardCount();
  // The range allows for differing card heights: at least one card must be made, but no more than
  // three out of forty.
  EXPECT_GE(made, 1u);
  EXPECT_LE(made, 3u);
  EXPECT_NE(rig.card(0), nullptr);
  EXPECT_EQ(rig.card(39), nullptr);

  QScrollBar *bar = rig.desk->scrollArea()->verticalScrollBar();
  // Jumps straight to the end, so the rows passed over never come into view. The last card is made
  // while the total stays below forty.
  bar->setValue(bar->maximum());
  rig.settle();
  EXPECT_NE(rig.card(39), nullptr);
  EXPECT_LT(rig.feed().madeCardCount(), many.size());
}

// A card is made exactly when its row, at the height of the cards made above it and the estimate
// for the rest, meets the view; whatever the view's height, none is made out of it.
TEST(RecommendationFeed, MakesTheCardsWhoseRowsMeetTheViewAtTheirRealHeights) {
  // Even rows carry evidence with a degraded item and odd rows carry none, so the cards differ in
  // content and their real heights need not match each other or the estimate.
  std::vector<Recommendation> run;
  for (int index = 0; index < 8; ++index) {
    std::vector<EvidenceItem> evidence;
    if (index % 2 == 0)
      evidence = {deskEvidence("Wire", "https://www.example.com/a"), degradedEvidence("Stale")};
    run.push_back(deskRecommendation("F" + std::to_string(index), 50, evidence));
  }
  for (int viewHeight : {200, 580, 620, 700, 1300, 1900}) {
    SCOPED_TRACE(viewHeight);
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    // Keeps a vertical scroll bar from taking width away from the column, which would change the
    // cards' heights from one view height to another.
    scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area owns the column from setWidget on, so it dies with each round. The first
    // callback reports no live quote for any ticker; the second ignores the evidence request.
    auto *column = new RecommendationFeedColumn([](const std::string &) { return std::optional<StreamQuote>(); },
                                                [](const Recommendation &) {});
    scroll.setWidget(column);
    scroll.resize(1000, viewHeight);
    // Set before the view is shown, so the first layout already has all eight rows to choose from.
    column->setRecommendations(run);
    scroll.show();
    drainEvents();
    // The loop rebuilds the expected layout from the top. Nothing is scrolled, so the view covers
    // 0 up to viewHeight.
    int top = 0;
    for (std::size_t index = 0; index < run.size(); ++index) {
      const RecommendationCard *card = column->cardAt(index);
      // A made card counts with its real height, a missing one with the estimate, so each row's
      // expected place follows from what was actually made above it.
      const int height = card ? card->height() : kFeedEstimatedCardHeight;
      // Touching is not enough: a row starting exactly at viewHeight is outside and must have no
      // card.
      const bool meets = top < viewHeight && top + height > 0;
      EXPECT_EQ(card != nullptr, meets) << "row " << index << " at " << top << ", " << height << " tall";
      if (card) {
        // Catches a card that was placed by the estimate and not moved once those above it had
        // their real heights.
        EXPECT_EQ(card->y(), top);
      }
      top += height + kFeedCardSpacing;
    }
  }
}

TEST(RecommendationsEmptyState, FadesItsThreeRowsOverTheCaption) {
  RecommendationsEmptyState empty;
  EXPECT_EQ(empty.caption()->text(), "Run Research to see recommendations");
  // Each row is 0.28 fainter than the one above: 1, then 0.72, then 0.44.
  EXPECT_DOUBLE_EQ(RecommendationsEmptyState::rowOpacity(0), 1.0);
  EXPECT_DOUBLE_EQ(RecommendationsEmptyState::rowOpacity(1), 0.72);
  EXPECT_DOUBLE_EQ(RecommendationsEmptyState::rowOpacity(2), 0.44);
}

} // namespace
} // namespace lv
