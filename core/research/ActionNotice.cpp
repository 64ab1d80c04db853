// The unrecognised-action line, worded once for every view that shows it.
#include "core/research/ActionNotice.hpp"

#include "core/research/RecommendationRecords.hpp"

namespace lv {

std::optional<std::string> unrecognizedActionNotice(const Recommendation &recommendation) {
  if (!recommendation.decodedActionFallback)
    return std::nullopt;
  return "Backend emitted unrecognized action \"" + *recommendation.decodedActionFallback + "\" \u2014 shown as NONE";
}

} // namespace lv
