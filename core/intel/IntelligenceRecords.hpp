// The intelligence workbench's records: frozen captures, quoted statements, sourced events, feeds, rules, hits.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/foundation/EnumText.hpp"
#include "core/foundation/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv {

// One frozen source and the text taken from it.
struct EvidenceCapture {
  std::string id; // upper-case UUID
  std::string title;
  std::string sourceURL;
  std::string retrievedAt;
  std::string sourceHash; // SHA-256 of the stored source bytes
  std::string text;
  std::string textHash;     // SHA-256 of the UTF-8 bytes of `text`
  std::string storedSource; // "<id>.source" in the intelligence folder

  bool operator==(const EvidenceCapture &) const = default;
};

// A statement tied to an exact quote of one capture's text; offsets count UTF-16 code units.
struct EvidenceAnnotation {
  std::string id;
  std::string captureID;
  std::string claim;
  std::string quote;
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::string role; // "observed", "interpreted" or "assumed"
  std::string createdAt;

  bool operator==(const EvidenceAnnotation &) const = default;
};

enum class IntelligenceVertical { news, macro, whale, prediction, geopolitical, maritime, scenario };
EnumCases<IntelligenceVertical> enumCases(IntelligenceVertical);

enum class PublicIntelligenceProvider { gdeltNews, gdeltGeopolitical, polymarket };
EnumCases<PublicIntelligenceProvider> enumCases(PublicIntelligenceProvider);

// One typed figure of an event; identified by `name`.
struct IntelligenceMeasure {
  std::string name;
  double value = 0;
  std::string unit;
  std::string role; // "observed", "assumed" or "derived"

  bool operator==(const IntelligenceMeasure &) const = default;
};

// One sourced, dated observation on a timeline.
struct IntelligenceEvent {
  std::string id;
  IntelligenceVertical vertical = IntelligenceVertical::news;
  std::string title;
  std::optional<std::string> ticker;
  std::optional<std::string> region;
  std::string occurredAt;
  std::string publishedAt;
  std::string sourceURL;
  std::string sourceName;
  std::string detail;
  std::vector<IntelligenceMeasure> measures;
  std::optional<std::string> dateBasis;

  // The acceptance test for an event entering the archive. Throws SelectionError invalid:
  // "Invalid or future intelligence evidence: <id>." for the general rules, or the probability,
  // latitude or longitude message. A macro event may have occurred after `now`.
  void validate(Date now) const;
  // Every rule of validate() but the two that compare a date with the present: the check of an
  // event already in the archive, which a clock set back must not turn into a refusal.
  void validateStored() const;
  // Observed "actual" minus the first "consensus" in the same unit, role "derived"; only for
  // macro events; nothing when either is missing or their units differ.
  std::optional<IntelligenceMeasure> macroSurprise() const;

  bool operator==(const IntelligenceEvent &) const = default;
};

// A declared source of events.
struct IntelligenceFeed {
  std::string id;
  std::string name;
  std::string url;
  std::string rightsReference;
  std::string intendedUse;
  std::optional<std::string> lastRetrievedAt;
  std::optional<std::string> lastError;
  std::optional<PublicIntelligenceProvider> provider;
  std::optional<std::string> query;
  std::optional<std::string> lastWarning;
  std::optional<bool> autoRefresh;

  bool operator==(const IntelligenceFeed &) const = default;
};

// A rule checked against newly imported events.
struct IntelligenceWatchRule {
  std::string id;
  IntelligenceVertical vertical = IntelligenceVertical::news;
  std::string ticker;
  std::string metric;
  double threshold = 0;
  std::string direction;
  std::optional<bool> notifications;

  bool operator==(const IntelligenceWatchRule &) const = default;
};

// One rule matched by one event; identified by "<ruleID>|<eventID>".
struct IntelligenceWatchHit {
  std::string ruleID;
  std::string eventID;
  std::string recordedAt;
  std::optional<std::string> notificationStatus;

  std::string identity() const { return ruleID + "|" + eventID; }
  bool operator==(const IntelligenceWatchHit &) const = default;
};

// The content of "workbench.json". Every list is required, even when empty.
struct IntelligenceArchive {
  std::int64_t version = 1;
  std::vector<EvidenceCapture> captures;       // newest first
  std::vector<EvidenceAnnotation> annotations; // oldest first
  std::vector<IntelligenceEvent> events;
  std::vector<IntelligenceFeed> feeds;
  std::vector<IntelligenceWatchRule> rules;
  std::vector<IntelligenceWatchHit> hits;

  bool operator==(const IntelligenceArchive &) const = default;
};

// The capture with an empty text, every other field copied: what is known of it beside its text.
EvidenceCapture withoutText(const EvidenceCapture &capture);

Json toJson(const EvidenceCapture &capture);
void fromJson(const JsonReader &reader, EvidenceCapture &out);
Json toJson(const EvidenceAnnotation &annotation);
void fromJson(const JsonReader &reader, EvidenceAnnotation &out);
Json toJson(const IntelligenceMeasure &measure);
void fromJson(const JsonReader &reader, IntelligenceMeasure &out);
Json toJson(const IntelligenceEvent &event);
void fromJson(const JsonReader &reader, IntelligenceEvent &out);
Json toJson(const IntelligenceFeed &feed);
void fromJson(const JsonReader &reader, IntelligenceFeed &out);
Json toJson(const IntelligenceWatchRule &rule);
void fromJson(const JsonReader &reader, IntelligenceWatchRule &out);
Json toJson(const IntelligenceWatchHit &hit);
void fromJson(const JsonReader &reader, IntelligenceWatchHit &out);
Json toJson(const IntelligenceArchive &archive);
void fromJson(const JsonReader &reader, IntelligenceArchive &out);

} // namespace lv
