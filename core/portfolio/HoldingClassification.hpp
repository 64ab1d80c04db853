// The SEC-sourced classification of one holding, with the proof of it against its stored source.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/foundation/JsonFwd.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lv {

// Responses above this many bytes are never hashed or parsed.
inline constexpr std::size_t kClassificationSourceLimit = 2'000'000;

struct HoldingClassification {
  std::string ticker;
  std::string cik; // ten ASCII digits with leading zeros
  std::string company;
  std::optional<std::string> sic;
  std::optional<std::string> industry;
  std::optional<std::string> businessLocation;
  std::string sourceURL;  // https://<SEC data host>/submissions/CIK<cik>.json
  std::string retrievedAt;
  std::string sourceHash; // lower-case hex SHA-256 of sourceJSON's bytes
  std::optional<std::string> sourceJSON; // the submissions answer exactly as received

  const std::string &id() const { return ticker; }

  // Proves every classified field from sourceJSON. `submissionsHost` is the SEC data host the
  // client fetches submissions from. Throws SelectionError: invalid "Invalid sourced classification."
  // for a malformed record, invalid "Original SEC response is required to verify a
  // classification." without a source, corrupt "classification does not match its source" or
  // "location does not match its source" when a field does not follow from it. A source that is
  // not JSON, or whose top level is a bare value, throws JsonSyntaxError. Changes nothing.
  void validate(Date now, std::string_view submissionsHost) const;

  // "United States · " + code for one of the 53 US codes (exact, upper case); otherwise the
  // description when present and not empty; otherwise nothing.
  static std::optional<std::string> location(const std::optional<std::string> &code,
                                             const std::optional<std::string> &description);

  bool operator==(const HoldingClassification &) const = default;
};

// True when `answer` is 1 to 10 ASCII digits of the same value as `cik`: the SEC writes a
// company's CIK both zero-padded and bare.
bool sameCikNumber(std::string_view answer, std::string_view cik);

Json toJson(const HoldingClassification &classification);
void fromJson(const JsonReader &reader, HoldingClassification &out);

} // namespace lv

template <> struct std::hash<lv::HoldingClassification> {
  std::size_t operator()(const lv::HoldingClassification &classification) const noexcept;
};
