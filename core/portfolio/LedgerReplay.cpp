// Replay order and split ratios of ledger orders.
#include "core/portfolio/LedgerReplay.hpp"

#include "core/foundation/NumberText.hpp"

#include <algorithm>
#include <cmath>

namespace lv {

bool isCountedOrderStatus(std::string_view status) {
  return status == "filled" || status == "recorded" || status == "adjusted";
}

void sortForReplay(std::vector<std::size_t> &indices, const std::vector<ExecutionOrder> &orders) {
  const auto replaysBefore = [&](std::size_t a, std::size_t b) {
    const int byTime = orders[a].createdAt.compare(orders[b].createdAt);
    if (byTime != 0)
      return byTime < 0;
    return a > b; // the list runs newest first, so the later entry was recorded earlier
  };
  // A ledger the service wrote is already in order when read from its end.
  if (std::is_sorted(indices.begin(), indices.end(), replaysBefore))
    return;
  std::sort(indices.begin(), indices.end(), replaysBefore);
}

CountedOrderGroups::CountedOrderGroups(const std::vector<ExecutionOrder> &orders) {
  for (std::size_t index = orders.size(); index-- > 0;)
    if (isCountedOrderStatus(orders[index].status))
      byTicker_[orders[index].ticker].push_back(index);
  for (auto &[ticker, indices] : byTicker_)
    sortForReplay(indices, orders);
}

const std::vector<std::size_t> &CountedOrderGroups::of(const std::string &ticker) const {
  static const std::vector<std::size_t> none;
  const auto found = byTicker_.find(ticker);
  return found == byTicker_.end() ? none : found->second;
}

std::optional<double> splitRatioOf(std::string_view source) {
  const auto end = source.find_last_not_of(' ');
  if (end == std::string_view::npos)
    return std::nullopt;
  const auto space = source.rfind(' ', end);
  const auto start = space == std::string_view::npos ? 0 : space + 1;
  const auto ratio = parseDecimal(source.substr(start, end + 1 - start));
  if (!ratio || !std::isfinite(*ratio) || *ratio <= 0)
    return std::nullopt;
  return ratio;
}

} // namespace lv
