// The line views show for a recommendation whose received action named none of the six actions.
#pragma once

#include <optional>
#include <string>

namespace lv {

struct Recommendation;

// `Backend emitted unrecognized action "<raw>" — shown as NONE`, the received text unchanged;
// nothing when the action was recognised.
std::optional<std::string> unrecognizedActionNotice(const Recommendation &recommendation);

} // namespace lv
