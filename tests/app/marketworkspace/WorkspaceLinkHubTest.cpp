// The link hub's suppression of repeats, group by group and kind by kind.
#include "app/marketworkspace/WorkspaceLinkHub.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace lv {
namespace {

// Publishes small messages to a hub and compares both what it emits and what message() holds
// afterwards. The builders fill one kind of content apiece, so a case reads as a short sequence of
// publishes with one expected verdict per step. Each case gets a fresh hub, because a verdict
// depends on what that hub let through before. The last test publishes from inside the hub's own
// signal.
WorkspaceLinkMessage ticker(std::string group, std::string value, std::string origin = "W1") {
  WorkspaceLinkMessage message;
  message.group = std::move(group);
  message.origin = std::move(origin);
  message.ticker = std::move(value);
  return message;
}

WorkspaceLinkMessage interval(std::string group, std::string value) {
  WorkspaceLinkMessage message;
  message.group = std::move(group);
  message.origin = "W1";
  message.interval = std::move(value);
  return message;
}

// The source can vary while the origin stays W1, so a case can change who sent the event and keep
// the times equal.
WorkspaceLinkMessage chart(std::string group, std::optional<double> from, std::optional<double> to,
                           std::optional<double> crosshair, std::string source = "W1/P1") {
  WorkspaceLinkMessage message;
  message.group = std::move(group);
  message.origin = "W1";
  message.chart = ChartSyncEvent::make(std::move(source), from, to, crosshair);
  return message;
}

TEST(WorkspaceLinkHub, LetsThroughOnlyWhatDiffersFromTheLastOfItsGroupAndKind) {
  WorkspaceLinkMessage both = ticker("ALPHA", "MSFT");
  both.interval = "1h";
  // Carries neither ticker, interval nor chart, which makes it the counterpart of a chart message
  // whose three times are unset.
  WorkspaceLinkMessage noChart;
  noChart.group = "ALPHA";
  noChart.origin = "W1";
  struct Case {
    const char *description;
    std::vector<WorkspaceLinkMessage> published;
    std::vector<bool> letThrough;
  };
  // The verdicts line up with the messages by index. In the kinds case the interval "1h" between
  // two equal tickers does not displace the ticker's last, so the third message is dropped. In the
  // last case the lone ticker differs from `both` because it has no interval, and `both` then
  // differs from the lone ticker, so all three pass.
  const Case cases[] = {
      {"an empty group is dropped", {ticker("", "MSFT")}, {false}},
      {"a repeat is dropped, from another window too",
       {ticker("ALPHA", "MSFT"), ticker("ALPHA", "MSFT"), ticker("ALPHA", "MSFT", "W2")},
       {true, false, false}},
      {"a change back is new", {ticker("ALPHA", "MSFT"), ticker("ALPHA", "NVDA"), ticker("ALPHA", "MSFT")}, {true, true, true}},
      {"groups keep their own last", {ticker("ALPHA", "MSFT"), ticker("BETA", "MSFT")}, {true, true}},
      {"kinds keep their own last", {ticker("ALPHA", "1h"), interval("ALPHA", "1h"), ticker("ALPHA", "1h")}, {true, true, false}},
      {"chart times alone count, not the event id or source",
       {chart("ALPHA", 1, 2, 3), chart("ALPHA", 1, 2, 3, "W2/P9"), chart("ALPHA", 1, 2, std::nullopt)},
       {true, false, true}},
      {"no chart equals a chart without times", {chart("ALPHA", std::nullopt, std::nullopt, std::nullopt), noChart}, {true, false}},
      {"ticker and interval file under the ticker and compare both",
       {both, ticker("ALPHA", "MSFT"), both},
       {true, true, true}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    WorkspaceLinkHub hub;
    std::vector<WorkspaceLinkMessage> heard;
    QObject::connect(&hub, &WorkspaceLinkHub::messageChanged, [&](const WorkspaceLinkMessage &m) { heard.push_back(m); });
    std::vector<WorkspaceLinkMessage> expected;
    for (std::size_t i = 0; i < c.published.size(); ++i) {
      // Taken before publishing, because a dropped message must leave message() exactly as it was,
      // which is empty if nothing has passed yet.
      const std::optional<WorkspaceLinkMessage> before = hub.message();
      hub.publish(c.published[i]);
      if (c.letThrough[i])
        expected.push_back(c.published[i]);
      EXPECT_EQ(hub.message(), c.letThrough[i] ? std::optional(c.published[i]) : before) << "message " << i;
    }
    // Compares the whole sequence, so an extra, missing or reordered emission fails even where
    // message() looked right at every step.
    EXPECT_EQ(heard, expected);
  }
}

TEST(WorkspaceLinkHub, ARepublishFromAHandlerIsSuppressed) {
  WorkspaceLinkHub hub;
  int heard = 0;
  QObject::connect(&hub, &WorkspaceLinkHub::messageChanged, [&](const WorkspaceLinkMessage &message) {
    ++heard;
    // The same ticker comes back under another origin while the first publish is still emitting.
    // It can be recognised as a repeat only if the hub records a message before it emits;
    // otherwise the handler would call itself without end. The origin staying W1 shows that the
    // echo replaced nothing.
    hub.publish(ticker(message.group, *message.ticker, "W2"));
  });
  hub.publish(ticker("ALPHA", "MSFT"));
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(hub.message()->origin, "W1");
}

} // namespace
} // namespace lv
