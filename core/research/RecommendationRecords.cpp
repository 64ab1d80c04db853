// Forgiving JSON forms of recommendations and evidence, and their display helpers.
#include "core/research/RecommendationRecords.hpp"

#include "core/foundation/Fmt.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/Text.hpp"

namespace lv {

namespace {

constexpr std::size_t kFallbackSnippetCharacters = 96;

void logCoercedAction(const std::string &ticker, const std::string &actionText) {
  Logger("Recommendation")
      .notice(std::string(kDiagnosticPrefix) + " Recommendation " + escapeForLog(ticker) + " carried unknown action '" +
              escapeForLog(actionText) + "' \u2014 coerced to 'none'");
}

} // namespace

bool EvidenceItem::isDegraded() const {
  return !warningCode.empty() || !warningMessage.empty() || lowerCased(provenanceStatus).find("degraded") != std::string::npos;
}

std::string Recommendation::signedDeltaLabel(std::string_view locale) const {
  return Fmt::signedDecimal(scoreDelta, 2, locale);
}

Json toJson(const EvidenceItem &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("title", value.title)
      .field("source", value.source)
      .field("url", value.url)
      .field("snippet", value.snippet)
      .field("capturedAt", value.capturedAt)
      .field("provenanceStatus", value.provenanceStatus)
      .field("sourceType", value.sourceType)
      .field("extractionConfidence", value.extractionConfidence)
      .field("sourceDomain", value.sourceDomain)
      .field("publishedAt", value.publishedAt)
      .field("captureArtifactURL", value.captureArtifactURL)
      .field("warningCode", value.warningCode)
      .field("warningMessage", value.warningMessage)
      .field("linkedTickers", value.linkedTickers)
      .field("claimType", value.claimType)
      .done();
}

void fromJson(const JsonReader &reader, EvidenceItem &out) {
  EvidenceItem item;
  item.title = reader.required<std::string>("title");
  item.source = reader.required<std::string>("source");
  item.url = reader.required<std::string>("url");
  item.snippet = reader.required<std::string>("snippet");
  // Each of these falls back on its own; a bad value never fails the item.
  item.capturedAt = reader.lenient<std::string>("capturedAt").value_or("");
  item.provenanceStatus = reader.lenient<std::string>("provenanceStatus").value_or("inferred");
  item.sourceType = reader.lenient<std::string>("sourceType").value_or("supporting");
  item.extractionConfidence = reader.lenient<double>("extractionConfidence").value_or(0);
  item.sourceDomain = reader.lenient<std::string>("sourceDomain").value_or("");
  item.publishedAt = reader.lenient<std::string>("publishedAt").value_or("");
  item.captureArtifactURL = reader.lenient<std::string>("captureArtifactURL").value_or("");
  item.warningCode = reader.lenient<std::string>("warningCode").value_or("");
  item.warningMessage = reader.lenient<std::string>("warningMessage").value_or("");
  item.linkedTickers = reader.lenient<std::vector<std::string>>("linkedTickers").value_or(std::vector<std::string>{});
  item.claimType = reader.lenient<std::string>("claimType").value_or("");
  // Only an unreadable id is replaced; an empty one stays empty.
  if (const auto id = reader.lenient<std::string>("id")) {
    item.id = *id;
  } else {
    item.id = StableFallbackID::make(
        {item.source, item.url, item.title, prefixGraphemes(item.snippet, kFallbackSnippetCharacters)});
  }
  out = std::move(item);
}

Json toJson(const Recommendation &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("ticker", value.ticker)
      .field("assetClass", value.assetClass)
      .field("action", value.action)
      .field("confidence", value.confidence)
      .field("reasoning", value.reasoning)
      .field("catalyst", value.catalyst)
      .field("quantity", value.quantity)
      .field("currentPrice", value.currentPrice)
      .field("scoreDelta", value.scoreDelta)
      .field("sparkline", value.sparkline)
      .field("evidence", value.evidence)
      .field("priceChange24h", value.priceChange24h)
      .field("volatility30d", value.volatility30d)
      .field("marketTag", value.marketTag)
      .field("decodedActionFallback", value.decodedActionFallback)
      .done();
}

void fromJson(const JsonReader &reader, Recommendation &out) {
  Recommendation rec;
  rec.id = reader.required<std::string>("id");
  rec.ticker = reader.required<std::string>("ticker");
  const auto actionText = reader.required<std::string>("action");
  if (const auto action = matchRecommendationAction(actionText)) {
    rec.action = *action;
    // Carries the text of an earlier coercion across saves.
    rec.decodedActionFallback = reader.optional<std::string>("decodedActionFallback");
  } else {
    rec.action = RecommendationAction::none;
    rec.decodedActionFallback = actionText;
    logCoercedAction(rec.ticker, actionText);
  }
  rec.confidence = reader.required<std::int64_t>("confidence");
  rec.reasoning = reader.required<std::string>("reasoning");
  rec.catalyst = reader.required<std::string>("catalyst");
  // Absent or null gives the default; a value of the wrong type still fails.
  rec.assetClass = reader.optional<std::string>("assetClass").value_or("equity");
  rec.quantity = reader.optional<std::int64_t>("quantity").value_or(0);
  rec.currentPrice = reader.optional<double>("currentPrice").value_or(0);
  rec.scoreDelta = reader.optional<double>("scoreDelta").value_or(0);
  rec.sparkline = reader.optional<std::vector<double>>("sparkline").value_or(std::vector<double>{});
  rec.evidence = reader.optional<std::vector<EvidenceItem>>("evidence").value_or(std::vector<EvidenceItem>{});
  rec.priceChange24h = reader.optional<double>("priceChange24h").value_or(0);
  rec.volatility30d = reader.optional<double>("volatility30d").value_or(0);
  rec.marketTag = reader.optional<std::string>("marketTag").value_or("");
  out = std::move(rec);
}

} // namespace lv
