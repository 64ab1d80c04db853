// The backtest panel's CSV copy and the outcome line its exports report in.
#include "app/backtest/BacktestChartExports.hpp"

#include "app/kit/KitTimer.hpp"
#include "core/foundation/NumberText.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include <chrono>

namespace lv {

std::string backtestEquityCSV(const std::vector<BacktestPoint> &points) {
  std::string text = "date,equity,benchmarkEquity,drawdown,dailyReturn,rollingVolatility";
  for (const auto &point : points) {
    text += '\n';
    text += point.date;
    for (const double value :
         {point.equity, point.benchmarkEquity, point.drawdown, point.dailyReturn, point.rollingVolatility}) {
      text += ',';
      text += shortestDoubleText(value);
    }
  }
  return text;
}

namespace {

constexpr std::chrono::milliseconds kBacktestToastDuration{2'500};

} // namespace

QString copyBacktestEquityCSV(const std::vector<BacktestPoint> &points) {
  const QString text = QString::fromStdString(backtestEquityCSV(points));
  QClipboard *clipboard = QGuiApplication::clipboard();
  if (!clipboard)
    return QStringLiteral("Could not copy data");
  clipboard->clear();
  clipboard->setText(text);
  // Only what the clipboard hands back counts as copied.
  if (clipboard->text() != text)
    return QStringLiteral("Could not copy data");
  return QStringLiteral("Backtest data copied as CSV (%1 rows)").arg(points.size());
}

BacktestExportToast::BacktestExportToast(KitTimer &timer, QObject &context, std::function<void()> changed)
    : timer_(timer), context_(context), changed_(std::move(changed)) {}

void BacktestExportToast::show(const QString &message) {
  message_ = message;
  if (changed_)
    changed_();
  timer_.schedule(context_, kBacktestToastDuration, [this] {
    message_.reset();
    if (changed_)
      changed_();
  });
}

} // namespace lv
