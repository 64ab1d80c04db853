// The desk's evidence figures and the card's derived values.
#include "app/research/DeskValues.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/research/DeskReadoutValues.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UrlParts.hpp"
#include "core/marketdata/MarketRecords.hpp"
#include "core/research/RecommendationRecords.hpp"

#include <QStringList>

namespace lv {

namespace {

// Pure functions that turn recommendations, evidence items and quotes into the numbers, words,
// colours and tags the desk and its cards show. cardValues does the most: it walks the evidence
// once, takes source labels from evidenceDomain, and then derives the strength label, signal tags,
// figure and trust banner from the same counts and flags. The two market tag functions share
// dashesAsBlanks. Nothing is kept between calls, so the order of calls does not matter.
void eraseEveryWww(std::string &host) {
  for (std::size_t at = host.find("www."); at != std::string::npos; at = host.find("www."))
    host.erase(at, 4);
}

// Each dash becomes one blank, so a doubled dash leaves two blanks, which marketTagCaption then
// meets as an empty word.
QString dashesAsBlanks(const std::string &marketTag) {
  return QString::fromStdString(marketTag).replace(QLatin1Char('-'), QLatin1Char(' '));
}

} // namespace

// The result points into the caller's vector, so it holds only while that vector lives and is not
// reallocated.
const Recommendation *leadRecommendation(const std::vector<Recommendation> &recommendations) {
  const Recommendation *lead = nullptr;
  // The comparison is strict, so a later candidate wins only with a higher confidence: 70, 85, 85
  // yields the second.
  for (const Recommendation &candidate : recommendations)
    if (!lead || candidate.confidence > lead->confidence)
      lead = &candidate;
  return lead;
}

// Adds up list sizes without comparing items, so the same source attached to two recommendations
// counts twice.
std::size_t totalEvidenceCount(const std::vector<Recommendation> &recommendations) {
  std::size_t count = 0;
  for (const Recommendation &recommendation : recommendations)
    count += recommendation.evidence.size();
  return count;
}

std::size_t degradedEvidenceCount(const std::vector<Recommendation> &recommendations) {
  std::size_t count = 0;
  for (const Recommendation &recommendation : recommendations)
    for (const EvidenceItem &item : recommendation.evidence)
      count += item.isDegraded() ? 1 : 0;
  return count;
}

QString runtimeTagWord(DiagnosticSeverity severity) {
  switch (severity) {
  case DiagnosticSeverity::info:
    return QStringLiteral("Checking");
  case DiagnosticSeverity::success:
    return QStringLiteral("Online");
  case DiagnosticSeverity::warning:
    return QStringLiteral("Degraded");
  case DiagnosticSeverity::error:
    return QStringLiteral("Offline");
  }
  // Reached only for a value that matches no case above; it reads the same as info.
  return QStringLiteral("Checking");
}

QColor runtimeTagDot(DiagnosticSeverity severity) {
  switch (severity) {
  case DiagnosticSeverity::info:
    return AppPalette::steel;
  case DiagnosticSeverity::success:
    return AppPalette::success;
  case DiagnosticSeverity::warning:
    return AppPalette::ember;
  case DiagnosticSeverity::error:
    return AppPalette::danger;
  }
  // The fallback colour is the info colour, in step with the fallback word of runtimeTagWord.
  return AppPalette::steel;
}

std::string evidenceDomain(const EvidenceItem &item) {
  if (!item.sourceDomain.empty())
    return item.sourceDomain;
  // A URL that does not parse, or parses without a host, falls through to the source name.
  if (const auto parts = urlPartsAnyScheme(item.url); parts && !parts->host.empty()) {
    std::string host = parts->host;
    eraseEveryWww(host);
    return host;
  }
  if (!item.source.empty())
    return item.source;
  return "Unknown source";
}

QColor recommendationActionTint(RecommendationAction action, const QColor &neutral) {
  switch (action) {
  case RecommendationAction::buy:
  case RecommendationAction::cover:
    return AppPalette::success;
  case RecommendationAction::sell:
  // The trailing underscore is needed because short is a C++ keyword.
  case RecommendationAction::short_:
    return AppPalette::danger;
  case RecommendationAction::hold:
  case RecommendationAction::none:
    return neutral;
  }
  return neutral;
}

// Groups the actions just as recommendationActionTint does, so arrow and colour agree; a new
// action needs a case in both.
QString cardActionSymbol(RecommendationAction action) {
  switch (action) {
  case RecommendationAction::buy:
  case RecommendationAction::cover:
    return QStringLiteral("arrow.up.right");
  case RecommendationAction::sell:
  case RecommendationAction::short_:
    return QStringLiteral("arrow.down.right");
  case RecommendationAction::hold:
  case RecommendationAction::none:
    return QStringLiteral("minus");
  }
  return QStringLiteral("minus");
}

// The length is passed along with the pointer, so the conversion does not rely on a terminating
// zero.
QString cardActionName(RecommendationAction action) {
  return QString::fromUtf8(toRaw(action).data(), static_cast<qsizetype>(toRaw(action).size())).toUpper();
}

CardValues cardValues(const Recommendation &recommendation, const std::optional<StreamQuote> &liveQuote) {
  CardValues values;
  // Price and change come from the same side: with a live quote both are live, without one both
  // are the recommendation's own.
  values.displayedPrice = liveQuote ? liveQuote->price : recommendation.currentPrice;
  values.displayedChange = liveQuote ? liveQuote->change24h : recommendation.priceChange24h;

  bool primary = false;
  bool insider = false;
  bool volume = false;
  bool prediction = false;
  for (const EvidenceItem &item : recommendation.evidence) {
    // Only the labels stop at three; the counting and the flags below still take in the later
    // items.
    if (values.evidenceDomains.size() < 3)
      values.evidenceDomains.push_back(evidenceDomain(item));
    values.degradedEvidenceCount += item.isDegraded() ? 1 : 0;
    primary = primary || isPrimaryEvidence(item);
    // The source names are compared whole and case-sensitively, so a differently written name
    // raises no tag.
    insider = insider || item.source == "SEC Insider Filing";
    volume = volume || item.source == "Volume Monitor";
    prediction = prediction || item.source == "Prediction Market";
  }

  const std::size_t count = recommendation.evidence.size();
  const QString degraded = QString::number(values.degradedEvidenceCount);
  // The order decides: degraded items outrank a primary source, so three items with one degraded
  // read "1 DEGRADED" even if another is primary.
  if (count == 0)
    values.evidenceStrengthLabel = QStringLiteral("NO EVIDENCE");
  else if (values.degradedEvidenceCount > 0)
    values.evidenceStrengthLabel = degraded + QStringLiteral(" DEGRADED");
  else
    values.evidenceStrengthLabel = primary ? QStringLiteral("PRIMARY SOURCED") : QStringLiteral("SOURCED");

  // Tags are added in a fixed order, and only the insider tag also depends on the asset class.
  if (insider && recommendation.assetClass != "crypto")
    values.signalTags.push_back({QStringLiteral("INSIDER BUY"), AppPalette::success});
  if (volume)
    values.signalTags.push_back({QStringLiteral("VOL SPIKE"), AppPalette::ember});
  if (prediction)
    values.signalTags.push_back({QStringLiteral("PRED MKT"), AppPalette::ocean});

  // Five items with two degraded read "5 / 2 warn"; with none degraded, just "5".
  values.evidenceFigure = QString::number(count);
  if (values.degradedEvidenceCount > 0)
    values.evidenceFigure += QStringLiteral(" / ") + degraded + QStringLiteral(" warn");

  // Tests the same conditions as the strength label, so the two agree. The banner stays unset when
  // there is evidence and none of it is degraded.
  if (count == 0) {
    values.trustBanner = CardTrustBanner{
        QStringLiteral("No evidence attached"),
        QStringLiteral("This recommendation has no linked sources. Treat it as degraded research output until "
                       "evidence is collected.")};
  } else if (values.degradedEvidenceCount > 0) {
    values.trustBanner = CardTrustBanner{
        QStringLiteral("Evidence needs review"),
        degraded + QStringLiteral(" source") + (values.degradedEvidenceCount == 1 ? QString() : QStringLiteral("s")) +
            QStringLiteral(" reported missing, degraded, or warning metadata.")};
  }
  return values;
}

QString marketTagText(const std::string &marketTag) { return dashesAsBlanks(marketTag).toUpper(); }

QString marketTagCaption(const std::string &marketTag) {
  QStringList words = dashesAsBlanks(marketTag).split(QLatin1Char(' '));
  // Empty words are kept as they are, so the join restores the original number of blanks. The rest
  // of a word is lowered: "TREND-up" gives "Trend Up".
  for (QString &word : words)
    if (!word.isEmpty())
      word = word.left(1).toUpper() + word.mid(1).toLower();
  return words.join(QLatin1Char(' '));
}

} // namespace lv
