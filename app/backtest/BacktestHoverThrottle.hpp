// Paces the backtest charts' hover writes: at once after a quiet spell, else one trailing write later.
#pragma once

#include "core/foundation/Clock.hpp"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

class QObject;

namespace lv {

class ChartCategoryScale;
class KitTimer;

inline constexpr std::chrono::milliseconds kBacktestHoverInterval{33};

// What the pointer at an x asks of the hover date: nothing (keep it), or a date or none to write.
struct BacktestHoverRequest {
  std::optional<QString> candidate;
};

// x is measured from the plot's leading edge. Beside the plot (both limits inclusive) or where the
// axis has no slot, nothing; a slot whose date the ranged series lacks asks for none.
std::optional<BacktestHoverRequest> backtestHoverRequest(double x, double plotWidth, const ChartCategoryScale &scale,
                                                        const std::set<std::string> &dates);

class BacktestHoverThrottle {
public:
  using Write = std::function<void(const std::optional<QString> &)>;
  // Timers live as long as `context`; `write` sets the shared hover date.
  BacktestHoverThrottle(KitTimer &timer, QObject &context, Write write);

  void update(const std::optional<QString> &candidate);
  // The pointer left: the trailing write is dropped and the date cleared at once.
  void leave();
  bool hasPending() const { return pending_; }

private:
  KitTimer &timer_;
  QObject &context_;
  Write write_;
  std::optional<SteadyTime> lastUpdate_; // none: the distant past
  std::uint64_t generation_ = 0;
  bool pending_ = false;
};

} // namespace lv
