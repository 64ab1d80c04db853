// Paces the backtest charts' hover writes: at once after a quiet spell, else one trailing write later.
#include "app/backtest/BacktestHoverThrottle.hpp"

#include "app/charts/ChartCategoryScale.hpp"
#include "app/kit/KitTimer.hpp"


namespace lv {

std::optional<BacktestHoverRequest> backtestHoverRequest(double x, double plotWidth, const ChartCategoryScale &scale,
                                                        const std::set<std::string> &dates) {
  if (!(x >= 0) || x > plotWidth)
    return std::nullopt;
  const auto category = scale.categoryAt(x, plotWidth);
  if (!category)
    return std::nullopt;
  if (!dates.contains(category->toStdString()))
    return BacktestHoverRequest{std::nullopt};
  return BacktestHoverRequest{*category};
}

BacktestHoverThrottle::BacktestHoverThrottle(KitTimer &timer, QObject &context, Write write)
    : timer_(timer), context_(context), write_(std::move(write)) {}

void BacktestHoverThrottle::update(const std::optional<QString> &candidate) {
  // A timer cannot be withdrawn: a newer generation makes the waiting one a no-op.
  ++generation_;
  pending_ = false;
  const SteadyTime now = timer_.steadyNow();
  const bool quiet =
      !lastUpdate_ || std::chrono::duration<double>(now - *lastUpdate_).count() > kBacktestHoverInterval.count() / 1e3;
  if (quiet) {
    lastUpdate_ = now;
    write_(candidate);
    return;
  }
  pending_ = true;
  const std::uint64_t generation = generation_;
  timer_.schedule(context_, kBacktestHoverInterval, [this, generation, candidate] {
    if (generation != generation_)
      return;
    pending_ = false;
    lastUpdate_ = timer_.steadyNow();
    write_(candidate);
  });
}

void BacktestHoverThrottle::leave() {
  ++generation_;
  pending_ = false;
  write_(std::nullopt);
}

} // namespace lv
