// JSON forms of the world intelligence records.
#include "core/records/WorldIntelRecords.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

namespace {
using Texts = std::vector<std::string>;
} // namespace

Json toJson(const WorldEvent &event) {
  return JsonObjectWriter()
      .field("id", event.id)
      .field("event_type", event.eventType)
      .field("title", event.title)
      .field("location", event.location)
      .field("country", event.country)
      .field("latitude", event.latitude)
      .field("longitude", event.longitude)
      .field("severity", event.severity)
      .field("magnitude", event.magnitude)
      .field("occurred_at", event.occurredAt)
      .field("source", event.source)
      .field("source_url", event.sourceURL)
      .field("affected_sectors", event.affectedSectors)
      .field("market_impact", event.marketImpact)
      .field("market_impact_note", event.marketImpactNote)
      .done();
}

void fromJson(const JsonReader &reader, WorldEvent &out) {
  out.id = reader.required<std::string>("id");
  out.eventType = reader.required<std::string>("event_type");
  out.title = reader.required<std::string>("title");
  out.location = reader.required<std::string>("location");
  out.country = reader.required<std::string>("country");
  out.latitude = reader.required<double>("latitude");
  out.longitude = reader.required<double>("longitude");
  out.severity = reader.required<std::string>("severity");
  out.magnitude = reader.optional<double>("magnitude");
  out.occurredAt = reader.required<std::string>("occurred_at");
  out.source = reader.required<std::string>("source");
  out.sourceURL = reader.required<std::string>("source_url");
  out.affectedSectors = reader.required<Texts>("affected_sectors");
  out.marketImpact = reader.required<std::string>("market_impact");
  out.marketImpactNote = reader.required<std::string>("market_impact_note");
}

Json toJson(const NewsArticle &article) {
  return JsonObjectWriter()
      .field("id", article.id)
      .field("title", article.title)
      .field("url", article.url)
      .field("source", article.source)
      .field("published_at", article.publishedAt)
      .field("geo_tags", article.geoTags)
      .field("themes", article.themes)
      .field("sentiment", article.sentiment)
      .field("market_relevance", article.marketRelevance)
      .field("affected_sectors", article.affectedSectors)
      .done();
}

void fromJson(const JsonReader &reader, NewsArticle &out) {
  out.id = reader.required<std::string>("id");
  out.title = reader.required<std::string>("title");
  out.url = reader.required<std::string>("url");
  out.source = reader.required<std::string>("source");
  out.publishedAt = reader.required<std::string>("published_at");
  out.geoTags = reader.required<Texts>("geo_tags");
  out.themes = reader.required<Texts>("themes");
  out.sentiment = reader.required<double>("sentiment");
  out.marketRelevance = reader.required<double>("market_relevance");
  out.affectedSectors = reader.required<Texts>("affected_sectors");
}

Json toJson(const GeoRiskEntry &entry) {
  return JsonObjectWriter()
      .field("country", entry.country)
      .field("country_code", entry.countryCode)
      .field("risk_level", entry.riskLevel)
      .field("risk_score", entry.riskScore)
      .field("conflict_active", entry.conflictActive)
      .field("crisis_type", entry.crisisType)
      .field("affected_sectors", entry.affectedSectors)
      .field("key_indicators", entry.keyIndicators)
      .field("updated_at", entry.updatedAt)
      .done();
}

void fromJson(const JsonReader &reader, GeoRiskEntry &out) {
  out.country = reader.required<std::string>("country");
  out.countryCode = reader.required<std::string>("country_code");
  out.riskLevel = reader.required<std::string>("risk_level");
  out.riskScore = reader.required<std::int64_t>("risk_score");
  out.conflictActive = reader.required<bool>("conflict_active");
  out.crisisType = reader.required<Texts>("crisis_type");
  out.affectedSectors = reader.required<Texts>("affected_sectors");
  out.keyIndicators = reader.required<Texts>("key_indicators");
  out.updatedAt = reader.required<std::string>("updated_at");
}

Json toJson(const MaritimeEvent &event) {
  return JsonObjectWriter()
      .field("id", event.id)
      .field("event_type", event.eventType)
      .field("title", event.title)
      .field("location", event.location)
      .field("chokepoint", event.chokepoint)
      .field("severity", event.severity)
      .field("affected_routes", event.affectedRoutes)
      .field("affected_commodities", event.affectedCommodities)
      .field("occurred_at", event.occurredAt)
      .field("source", event.source)
      .field("source_url", event.sourceURL)
      .done();
}

void fromJson(const JsonReader &reader, MaritimeEvent &out) {
  out.id = reader.required<std::string>("id");
  out.eventType = reader.required<std::string>("event_type");
  out.title = reader.required<std::string>("title");
  out.location = reader.required<std::string>("location");
  out.chokepoint = reader.optional<std::string>("chokepoint");
  out.severity = reader.required<std::string>("severity");
  out.affectedRoutes = reader.required<Texts>("affected_routes");
  out.affectedCommodities = reader.required<Texts>("affected_commodities");
  out.occurredAt = reader.required<std::string>("occurred_at");
  out.source = reader.required<std::string>("source");
  out.sourceURL = reader.required<std::string>("source_url");
}

Json toJson(const ChokepointStatus &status) {
  return JsonObjectWriter()
      .field("name", status.name)
      .field("region", status.region)
      .field("oil_pct_global", status.oilPctGlobal)
      .field("status", status.status)
      .field("alert_count", status.alertCount)
      .field("last_event_title", status.lastEventTitle)
      .done();
}

void fromJson(const JsonReader &reader, ChokepointStatus &out) {
  out.name = reader.required<std::string>("name");
  out.region = reader.required<std::string>("region");
  out.oilPctGlobal = reader.required<std::int64_t>("oil_pct_global");
  out.status = reader.required<std::string>("status");
  out.alertCount = reader.required<std::int64_t>("alert_count");
  out.lastEventTitle = reader.optional<std::string>("last_event_title");
}

} // namespace lv
