// The chart store's bar replay: the cursor over the candles and keeping it in line with new candles.
#include "app/core/ChartStore.hpp"

#include <algorithm>

namespace lv {

int ChartStore::clampedReplayCursor() const {
  const int count = static_cast<int>(chartCandles().size());
  if (count < 2)
    return 0;
  return std::clamp(replayCursorIndex(), 0, count - 1);
}

void ChartStore::alignReplayWithCandles() {
  // New candles put the cursor on the last one, so the whole series shows.
  replayCursorIndex.set(std::max(0, static_cast<int>(chartCandles().size()) - 1));
}

} // namespace lv
