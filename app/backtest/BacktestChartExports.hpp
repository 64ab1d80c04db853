// The backtest panel's CSV copy and the outcome line its exports report in.
#pragma once

#include "core/backtest/BacktestComponents.hpp"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace lv {

class KitTimer;

// "date,equity,benchmarkEquity,drawdown,dailyReturn,rollingVolatility", then one line per point with
// values in the shortest round-trip text; lines joined by a line feed, none after the last.
std::string backtestEquityCSV(const std::vector<BacktestPoint> &points);

// Puts the CSV of the ranged points on the clipboard as plain text; the outcome line to show.
QString copyBacktestEquityCSV(const std::vector<BacktestPoint> &points);

// The panel's outcome line: each message shows for 2.5 s, and every timer that ends clears the line,
// whichever message it then shows.
class BacktestExportToast {
public:
  BacktestExportToast(KitTimer &timer, QObject &context, std::function<void()> changed = {});
  void show(const QString &message);
  const std::optional<QString> &message() const { return message_; }

private:
  KitTimer &timer_;
  QObject &context_;
  std::function<void()> changed_;
  std::optional<QString> message_;
};

} // namespace lv
