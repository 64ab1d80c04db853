// Shared pieces of the web chart tests: recorded candles, waiting on the real page, script results.
#pragma once

#include "app/webchart/InteractiveChartView.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "tests/support/RecordedChartAnswer.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <QDeadlineTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <functional>
#include <string>
#include <vector>

namespace lv::testing {

// Catches what would open in the default browser, for as long as it lives.
class UrlCatcher : public QObject {
  Q_OBJECT

public:
  UrlCatcher() {
    for (const char *scheme : {"https", "http", "file"})
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
  }
  ~UrlCatcher() override {
    for (const char *scheme : {"https", "http", "file"})
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
  std::vector<QUrl> opened;

public slots:
  void open(const QUrl &url) { opened.push_back(url); }
};

// The candles the market data client makes of a recorded chart answer.
inline std::vector<MarketCandle> fixtureCandles(const std::string &fixture, const std::string &interval, int days) {
  FakeHttpClient http;
  ManualClock clock(dateFromUnixSeconds(1'756'166'400)); // 2025-08-26
  NativeMarketDataService service{http, clock, clock.steady()};
  http.route("/v8/finance/chart/", recordedChartAs(fixture));
  return service.candles("AAPL", interval, days).candles;
}

// Spins the event loop until the condition holds or the time is up; the page runs on its own clock.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 15000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Evaluates a script in the page's main world and waits for its value.
inline QVariant evaluate(QWebEnginePage *page, const QString &script) {
  QVariant result;
  bool done = false;
  page->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant &value) {
    result = value;
    done = true;
  });
  waitUntil([&] { return done; });
  return result;
}

// A script's value passed through JSON.stringify, parsed.
inline Json evaluateJson(QWebEnginePage *page, const QString &expression) {
  const QVariant text = evaluate(page, QStringLiteral("JSON.stringify(") + expression + QStringLiteral(")"));
  if (text.typeId() != QMetaType::QString)
    return Json();
  return parseJson(text.toString().toStdString());
}

// Delivers what is already queued, including what the bridge hands on in a later turn.
inline void deliverPosted() {
  for (int turn = 0; turn < 4; ++turn) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// Waits until the page has drawn `frames` more frames, then lets what it posted meanwhile arrive:
// the chart library applies ranges and reports their changes only inside a frame.
inline bool waitForFrames(QWebEnginePage *page, int frames = 2) {
  evaluate(page, QStringLiteral("(() => { window.lvFramesLeft = %1; const step = () => { "
                                "if (--window.lvFramesLeft > 0) requestAnimationFrame(step); }; "
                                "requestAnimationFrame(step); return true; })()")
                     .arg(frames));
  const bool drawn = waitUntil([&] { return evaluate(page, QStringLiteral("window.lvFramesLeft")).toInt() <= 0; });
  deliverPosted();
  return drawn;
}

} // namespace lv::testing
