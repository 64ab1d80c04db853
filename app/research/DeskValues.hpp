// The research desk's derived values: desk-wide evidence figures, the market-access tag and the
// rules a recommendation card shows, kept apart from the widgets so they can be checked directly.
#pragma once

#include "core/foundation/DiagnosticStatus.hpp"
#include "core/records/SharedEnums.hpp"

#include <QColor>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lv {

struct EvidenceItem;
struct Recommendation;
struct StreamQuote;

// The recommendation of greatest confidence, the earliest among equals; null for an empty list.
const Recommendation *leadRecommendation(const std::vector<Recommendation> &recommendations);
std::size_t totalEvidenceCount(const std::vector<Recommendation> &recommendations);
// Items for which EvidenceItem::isDegraded holds, over every recommendation.
std::size_t degradedEvidenceCount(const std::vector<Recommendation> &recommendations);

// "Checking", "Online", "Degraded" or "Offline", and the dot's colour.
QString runtimeTagWord(DiagnosticSeverity severity);
QColor runtimeTagDot(DiagnosticSeverity severity);

// The short source label: sourceDomain, else the URL's host without "www.", else source, else
// "Unknown source".
std::string evidenceDomain(const EvidenceItem &item);

// A recommendation's action colour: success for buy and cover, danger for sell and short, `neutral`
// for hold and none (the card mutes them; the desk and the run journal show ember).
QColor recommendationActionTint(RecommendationAction action, const QColor &neutral);
QString cardActionSymbol(RecommendationAction action);
// BUY, SELL, SHORT, COVER, HOLD, NONE.
QString cardActionName(RecommendationAction action);

struct CardSignalTag {
  QString text;
  QColor tint;
  bool operator==(const CardSignalTag &) const = default;
};

struct CardTrustBanner {
  QString title;
  QString message;
  bool operator==(const CardTrustBanner &) const = default;
};

// Everything a card derives from its two inputs, each computed in one pass over the evidence.
struct CardValues {
  double displayedPrice = 0;
  double displayedChange = 0;
  std::vector<std::string> evidenceDomains; // the first three items', duplicates kept
  std::size_t degradedEvidenceCount = 0;
  QString evidenceStrengthLabel;
  std::vector<CardSignalTag> signalTags;
  QString evidenceFigure;
  std::optional<CardTrustBanner> trustBanner;
};
CardValues cardValues(const Recommendation &recommendation, const std::optional<StreamQuote> &liveQuote);

// "trend-up" as the card's outline tag ("TREND UP") and as its pulse caption ("Trend Up").
QString marketTagText(const std::string &marketTag);
QString marketTagCaption(const std::string &marketTag);


} // namespace lv
