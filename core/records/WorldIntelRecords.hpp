// World events, news, geopolitical risk, maritime incidents and chokepoints; snake_case JSON keys.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv {

struct WorldEvent {
  std::string id;
  std::string eventType;
  std::string title;
  std::string location;
  std::string country;
  double latitude = 0;
  double longitude = 0;
  std::string severity;
  std::optional<double> magnitude;
  std::string occurredAt;
  std::string source;
  std::string sourceURL;
  std::vector<std::string> affectedSectors;
  std::string marketImpact;
  std::string marketImpactNote;

  bool operator==(const WorldEvent &) const = default;
};

struct NewsArticle {
  std::string id;
  std::string title;
  std::string url;
  std::string source;
  std::string publishedAt;
  std::vector<std::string> geoTags;
  std::vector<std::string> themes;
  double sentiment = 0;
  double marketRelevance = 0;
  std::vector<std::string> affectedSectors;

  bool operator==(const NewsArticle &) const = default;
};

struct GeoRiskEntry {
  std::string country;
  std::string countryCode;
  std::string riskLevel;
  std::int64_t riskScore = 0;
  bool conflictActive = false;
  std::vector<std::string> crisisType;
  std::vector<std::string> affectedSectors;
  std::vector<std::string> keyIndicators;
  std::string updatedAt;

  const std::string &id() const { return countryCode; }
  bool operator==(const GeoRiskEntry &) const = default;
};

struct MaritimeEvent {
  std::string id;
  std::string eventType;
  std::string title;
  std::string location;
  std::optional<std::string> chokepoint;
  std::string severity;
  std::vector<std::string> affectedRoutes;
  std::vector<std::string> affectedCommodities;
  std::string occurredAt;
  std::string source;
  std::string sourceURL;

  bool operator==(const MaritimeEvent &) const = default;
};

struct ChokepointStatus {
  std::string name;
  std::string region;
  std::int64_t oilPctGlobal = 0;
  std::string status;
  std::int64_t alertCount = 0;
  std::optional<std::string> lastEventTitle;

  const std::string &id() const { return name; }
  bool operator==(const ChokepointStatus &) const = default;
};

Json toJson(const WorldEvent &event);
void fromJson(const JsonReader &reader, WorldEvent &out);
Json toJson(const NewsArticle &article);
void fromJson(const JsonReader &reader, NewsArticle &out);
Json toJson(const GeoRiskEntry &entry);
void fromJson(const JsonReader &reader, GeoRiskEntry &out);
Json toJson(const MaritimeEvent &event);
void fromJson(const JsonReader &reader, MaritimeEvent &out);
Json toJson(const ChokepointStatus &status);
void fromJson(const JsonReader &reader, ChokepointStatus &out);

} // namespace lv
