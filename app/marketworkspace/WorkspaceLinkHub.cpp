// The link hub's suppression of repeated messages.
#include "app/marketworkspace/WorkspaceLinkHub.hpp"

namespace lv {

namespace {

// Holds back a repeat by remembering, for each pair of group and kind, the last message that
// publish() let through and comparing the next one with it by ticker, interval and the three chart
// times gathered here.
struct ChartTimes {
  std::optional<double> from;
  std::optional<double> to;
  std::optional<double> crosshair;
  bool operator==(const ChartTimes &) const = default;
};

// An absent chart counts as a chart without times.
ChartTimes chartTimes(const WorkspaceLinkMessage &message) {
  if (!message.chart)
    return {};
  return {message.chart->from, message.chart->to, message.chart->crosshair};
}

bool repeats(const WorkspaceLinkMessage &message, const WorkspaceLinkMessage &last) {
  return message.ticker == last.ticker && message.interval == last.interval && chartTimes(message) == chartTimes(last);
}

} // namespace

std::string linkMessageKind(const WorkspaceLinkMessage &message) {
  if (message.ticker)
    return "|ticker";
  if (message.interval)
    return "|interval";
  return "|chart";
}

WorkspaceLinkHub &WorkspaceLinkHub::shared() {
  static WorkspaceLinkHub *hub = new WorkspaceLinkHub; // outlives every window, never destroyed
  return *hub;
}

void WorkspaceLinkHub::publish(const WorkspaceLinkMessage &message) {
  if (message.group.empty())
    return;
  // A ticker message of group TECH files under "TECH|ticker". The comparison is with the last
  // value alone: AAPL, MSFT, AAPL are three announcements, while AAPL, AAPL is one, even with an
  // interval message of TECH between them.
  const std::string key = message.group + linkMessageKind(message);
  if (const auto last = previous_.find(key); last != previous_.end() && repeats(message, last->second))
    return;
  previous_.insert_or_assign(key, message);
  message_ = message;
  emit messageChanged(message);
}

} // namespace lv
