// An immutable text whose copies share one buffer.
#include "core/foundation/SharedText.hpp"

#include <ostream>

namespace lv {

SharedText::SharedText(std::string text) {
  if (!text.empty())
    text_ = std::make_shared<const std::string>(std::move(text));
}

const std::string &SharedText::emptyText() noexcept {
  static const std::string empty;
  return empty;
}

std::ostream &operator<<(std::ostream &out, const SharedText &text) { return out << text.str(); }

} // namespace lv
