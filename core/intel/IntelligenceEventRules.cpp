// The acceptance test of a sourced event and the surprise of a macro release.
#include "core/intel/IntelligenceRecords.hpp"

#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/Text.hpp"
#include "core/intel/SourceUrl.hpp"

#include <cmath>
#include <unordered_set>

namespace lv {

namespace {

// Decides whether an event is acceptable and derives one measure from it. The two validate methods
// both run checkEvent, which throws at the first broken rule and otherwise returns without
// changing the event. They differ only in whether a present time is passed, and so in whether
// dates ahead of it are refused. macroSurprise runs none of these checks and answers nothing when
// the event holds no comparable pair.
bool hasAtMostCharacters(std::string_view text, std::size_t limit) { return fitsGraphemeLimit(text, limit); }

bool isMeasureRole(std::string_view role) { return role == "observed" || role == "assumed" || role == "derived"; }

bool hasDistinctMeasureNames(const std::vector<IntelligenceMeasure> &measures) {
  if (measures.size() < 2)
    return true;
  // Up to eight names are compared pairwise, at most 28 comparisons, with no set to build; only
  // longer lists pay for hashing.
  if (measures.size() <= 8) {
    for (std::size_t i = 0; i < measures.size(); ++i)
      for (std::size_t j = i + 1; j < measures.size(); ++j)
        if (measures[i].name == measures[j].name)
          return false;
    return true;
  }
  // The views point into the measures' own names, so the list must stay unchanged while the set
  // lives.
  std::unordered_set<std::string_view> names;
  for (const IntelligenceMeasure &measure : measures)
    if (!names.insert(measure.name).second)
      return false;
  return true;
}

// `now` absent: the dates only have to parse.
void checkEvent(const IntelligenceEvent &event, const std::optional<Date> &now) {
  const auto refuse = [&event] {
    return SelectionError::invalid("Invalid or future intelligence evidence: " + event.id + ".");
  };
  if (event.id.empty() || !hasAtMostCharacters(event.id, 100))
    throw refuse();
  if (event.title.empty() || !hasAtMostCharacters(event.title, 300))
    throw refuse();
  if (!hasAtMostCharacters(event.detail, 10'000))
    throw refuse();
  const auto published = SelectionDates::parse(event.publishedAt);
  if (!published || (now && *published > *now))
    throw refuse();
  const auto occurred = SelectionDates::parse(event.occurredAt);
  // A macro event may occur after `now`, but its publication date may not: the check above spares
  // no vertical.
  if (!occurred || (now && event.vertical != IntelligenceVertical::macro && *occurred > *now))
    throw refuse();
  if (!isHttpsSourceWithHost(event.sourceURL))
    throw refuse();
  if (event.sourceName.empty())
    throw refuse();
  if (!hasDistinctMeasureNames(event.measures))
    throw refuse();
  // This loop runs to its end first, so the range tests below never meet a NaN or an infinity.
  for (const IntelligenceMeasure &measure : event.measures)
    if (!std::isfinite(measure.value) || measure.unit.empty() || !isMeasureRole(measure.role))
      throw refuse();
  for (const IntelligenceMeasure &measure : event.measures) {
    // Both ends pass: 0 and 1 are accepted, while 1.2, or 0.4 with the unit "percent", is refused.
    if (measure.name == "probability" && (measure.unit != "ratio" || !(measure.value >= 0 && measure.value <= 1)))
      throw SelectionError::invalid("Probability must be an observed/assumed ratio from zero to one.");
    if (measure.name == "latitude" && std::abs(measure.value) > 90)
      throw SelectionError::invalid("Invalid latitude.");
    if (measure.name == "longitude" && std::abs(measure.value) > 180)
      throw SelectionError::invalid("Invalid longitude.");
  }
}

} // namespace

void IntelligenceEvent::validate(Date now) const { checkEvent(*this, now); }

void IntelligenceEvent::validateStored() const { checkEvent(*this, std::nullopt); }

std::optional<IntelligenceMeasure> IntelligenceEvent::macroSurprise() const {
  if (vertical != IntelligenceVertical::macro)
    return std::nullopt;
  const auto named = [this](std::string_view name, bool observedOnly) -> const IntelligenceMeasure * {
    for (const IntelligenceMeasure &measure : measures)
      if (measure.name == name && (!observedOnly || measure.role == "observed"))
        return &measure;
    return nullptr;
  };
  const IntelligenceMeasure *actual = named("actual", true);
  if (!actual)
    return std::nullopt;
  // The consensus may have any role, whereas the actual must be "observed"; the first match in
  // list order is taken.
  const IntelligenceMeasure *consensus = named("consensus", false);
  if (!consensus || consensus->unit != actual->unit)
    return std::nullopt;
  // An actual of 3.5 against a consensus of 3.0 gives 0.5; a negative value means the release came
  // in below consensus.
  return IntelligenceMeasure{"actual minus consensus", actual->value - consensus->value, actual->unit, "derived"};
}

} // namespace lv
