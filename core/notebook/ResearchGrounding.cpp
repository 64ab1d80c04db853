// Ties research claims to the frozen evidence of one company of a saved selection run.
#include "core/notebook/ResearchGrounding.hpp"

#include "core/foundation/SelectionError.hpp"
#include "core/foundation/Text.hpp"
#include "core/selection/SelectionRecords.hpp"
#include "core/selection/SelectionRequest.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lv {

namespace {

// Makes claims straight from a snapshot's factor values and checks given claims against the same
// kind of snapshot. A check goes through the text, then the cited fact ids, then the figures. For
// each figure, expectedValue picks a lookup by role, which returns the evidence value or nothing;
// both nothing and a value outside the tolerance end in the same error. The lookups therefore
// report a mismatch by an empty result, and no state passes between calls.
constexpr std::size_t kClaimGraphemeLimit = 1000;
constexpr double kFigureRelativeTolerance = 1e-6;
constexpr double kFigureAbsoluteTolerance = 1e-8;
constexpr std::string_view kRatioUnit = "ratio";

// Any scalar of general category Nd, in every script; superscripts and fractions are not Nd.
bool containsDecimalDigit(std::string_view utf8) {
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(utf8.data());
  const auto length = static_cast<std::int32_t>(utf8.size());
  std::int32_t offset = 0;
  while (offset < length) {
    UChar32 scalar = 0;
    // U8_NEXT moves offset past one code point and gives a negative scalar for malformed bytes, so
    // those are skipped and the walk still reaches the end.
    U8_NEXT(bytes, offset, length, scalar);
    if (scalar >= 0 && u_charType(scalar) == U_DECIMAL_DIGIT_NUMBER)
      return true;
  }
  return false;
}

bool claimCites(const SourcedClaim &claim, const std::string &factID) {
  return std::find(claim.factIDs.begin(), claim.factIDs.end(), factID) != claim.factIDs.end();
}

std::optional<double> observedValue(const ResearchFigure &figure, const SourcedClaim &claim,
                                    const SelectionSnapshot &snapshot) {
  // Being in the snapshot is not enough: the claim has to cite the fact too, so a figure cannot
  // rest on evidence the claim leaves out.
  if (!claimCites(claim, figure.reference))
    return std::nullopt;
  // The unit has to match exactly along with the id; nothing is converted.
  for (const SelectionFact &fact : snapshot.facts)
    if (fact.id == figure.reference && fact.unit == figure.unit)
      return fact.value;
  return std::nullopt;
}

std::optional<double> derivedValue(const ResearchFigure &figure, const SourcedClaim &claim,
                                   const SelectionSnapshot &snapshot) {
  if (figure.unit != kRatioUnit)
    return std::nullopt;
  const auto factor = std::find_if(snapshot.factors.begin(), snapshot.factors.end(),
                                   [&](const SelectionFactorValue &value) { return toRaw(value.factor) == figure.reference; });
  if (factor == snapshot.factors.end())
    return std::nullopt;
  // Every fact behind the factor must be cited. For a factor built on facts a and b, a claim
  // citing only a gets nothing; a factor that lists no facts passes.
  for (const std::string &factID : factor->factIDs)
    if (!claimCites(claim, factID))
      return std::nullopt;
  return factor->rawValue;
}

std::optional<double> assumedValue(const ResearchFigure &figure, std::span<const SelectionScenario> scenarios) {
  std::vector<std::string> pieces = splitText(figure.reference, '|');
  // The reference joins a scenario id and a shock key. "mild|rates" gives two pieces, "mild|"
  // leaves one and is refused, and "mild||rates" reads like the first because empty pieces are
  // dropped.
  std::erase_if(pieces, [](const std::string &piece) { return piece.empty(); });
  if (pieces.size() != 2 || figure.unit != kRatioUnit)
    return std::nullopt;
  const auto scenario = std::find_if(scenarios.begin(), scenarios.end(),
                                     [&](const SelectionScenario &candidate) { return candidate.id == pieces[0]; });
  if (scenario == scenarios.end())
    return std::nullopt;
  const auto shock = scenario->shocks.find(pieces[1]);
  if (shock == scenario->shocks.end())
    return std::nullopt;
  return shock->second;
}

std::optional<double> expectedValue(const ResearchFigure &figure, const SourcedClaim &claim,
                                    const SelectionSnapshot &snapshot, std::span<const SelectionScenario> scenarios) {
  switch (figure.role) {
  case ResearchFigure::Role::observed:
    return observedValue(figure, claim, snapshot);
  case ResearchFigure::Role::derived:
    return derivedValue(figure, claim, snapshot);
  case ResearchFigure::Role::assumed:
    return assumedValue(figure, scenarios);
  case ResearchFigure::Role::count:
    if (figure.reference != "facts" || figure.unit != "count")
      return std::nullopt;
    // Counts the whole snapshot, not the facts the claim cites: with 12 facts and 2 of them cited,
    // the expected value is 12.
    return static_cast<double>(snapshot.facts.size());
  }
  return std::nullopt;
}

bool withinTolerance(double declared, double expected) {
  // The absolute floor takes over where |expected| is below 0.01. For 250000 the allowed gap is
  // 0.25, for 0.001 it is 1e-8 instead of 1e-9, and for 0 a purely relative bound would demand an
  // exact match.
  const double tolerance = std::max(kFigureRelativeTolerance * std::fabs(expected), kFigureAbsoluteTolerance);
  return std::fabs(declared - expected) <= tolerance;
}

} // namespace

std::vector<SourcedClaim> ResearchGrounding::deterministicClaims(const SelectionSnapshot &snapshot) {
  std::vector<SourcedClaim> claims;
  claims.reserve(snapshot.factors.size());
  for (const SelectionFactorValue &value : snapshot.factors) {
    SourcedClaim claim;
    claim.role = value.factor == SelectionFactor::priceRisk ? "Market" : "Filings";
    claim.text = std::string(kDeterministicClaimText);
    // Citing all of the factor's facts is what lets derivedValue accept the figure below if the
    // claim is later passed to validate.
    claim.factIDs = value.factIDs;
    claim.figures = {
        ResearchFigure{ResearchFigure::Role::derived, std::string(toRaw(value.factor)), value.rawValue,
                       std::string(kRatioUnit)}};
    claim.status = std::string(kDeterministicClaimStatus);
    claims.push_back(std::move(claim));
  }
  return claims;
}

void ResearchGrounding::validate(const SourcedClaim &claim, const SelectionSnapshot &snapshot,
                                 std::span<const SelectionScenario> scenarios) {
  if (trimmed(claim.text).empty())
    throw SelectionError::invalid("Claim text is empty.");
  // Bytes bound the characters from above, so short texts skip the grapheme walk.
  if (!fitsGraphemeLimit(claim.text, kClaimGraphemeLimit))
    throw SelectionError::invalid("Claim text exceeds the 1,000-character evidence boundary.");
  if (containsDecimalDigit(claim.text))
    throw SelectionError::invalid(
        "Claim narrative contains numeric digits; declare measurements as typed figures instead.");
  if (claim.factIDs.empty())
    throw SelectionError::invalid("Claim has no frozen-evidence reference.");

  // Unknown ids are gathered before throwing, so one error names them all, in citation order and
  // with repeats.
  std::string foreign;
  for (const std::string &factID : claim.factIDs) {
    const bool known = std::any_of(snapshot.facts.begin(), snapshot.facts.end(),
                                   [&](const SelectionFact &fact) { return fact.id == factID; });
    if (known)
      continue;
    if (!foreign.empty())
      foreign += ", ";
    foreign += factID;
  }
  if (!foreign.empty())
    throw SelectionError::invalid("Claim references evidence outside the frozen snapshot: " + foreign + ".");

  // A claim without figures passes here; its text and citations were enough.
  for (const ResearchFigure &figure : claim.figures) {
    if (!std::isfinite(figure.value))
      throw SelectionError::invalid("Non-finite declared figure.");
    const auto expected = expectedValue(figure, claim, snapshot, scenarios);
    if (!expected || !withinTolerance(figure.value, *expected))
      throw SelectionError::invalid("Declared figure has no matching typed evidence: " + figure.reference + ".");
  }
}

} // namespace lv
