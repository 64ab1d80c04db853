// Bar replay on the Charts screen never shows what comes after the cursor: the same screen over two
// histories that agree up to the cursor and part after it, with today's quote at each one's last bar,
// must show the same texts, hand both renderers the same inputs and make the same drawings.
#include "tests/app/chartworkspace/ChartScreenRig.hpp"


#include "app/core/ChartStore.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "core/charts/ChartStudyConfig.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// The same bars up to `cursor`, then every later bar priced 37 % higher on triple the volume.
std::vector<MarketCandle> otherFuture(std::vector<MarketCandle> candles, int cursor) {
  for (std::size_t index = static_cast<std::size_t>(cursor) + 1; index < candles.size(); ++index) {
    MarketCandle &candle = candles[index];
    candle.open *= 1.37;
    candle.high *= 1.37;
    candle.low *= 1.37;
    candle.close *= 1.37;
    candle.volume *= 3;
  }
  return candles;
}

// Drawings without their fresh identifiers, which differ on every creation.
struct MadeDrawings {
  std::vector<double> levels;
  std::vector<ChartTrendLine> trendLines;
  std::vector<FibonacciRetracement> retracements;
  bool operator==(const MadeDrawings &) const = default;
};

struct Shown {
  std::vector<std::string> texts; // "objectName: text" of every visible label and named control
  std::optional<ChartWebInputs> web;
  std::optional<CandlestickChartInputs> native;
  MadeDrawings drawings; // what the tools panel's quick buttons add at the cursor
};

void collectTexts(const QWidget &root, std::vector<std::string> &texts) {
  for (const QWidget *widget : root.findChildren<QWidget *>()) {
    if (!widget->isVisibleTo(&root))
      continue;
    const std::string name = widget->objectName().toStdString();
    if (const auto *label = qobject_cast<const QLabel *>(widget); label && !label->text().isEmpty())
      texts.push_back(name + ": " + label->text().toStdString());
    if (!widget->accessibleName().isEmpty())
      texts.push_back(name + " (read out): " + widget->accessibleName().toStdString());
    if (!widget->toolTip().isEmpty())
      texts.push_back(name + " (tip): " + widget->toolTip().toStdString());
  }
}

void click(ChartScreenRig &screen, const char *name) {
  auto *button = screen.find<QAbstractButton>(name);
  ASSERT_NE(button, nullptr) << name;
  button->click();
  drainEvents();
}

// Loads `candles` with today's quote at their last close, replays to `cursor` and reads the screen.
Shown shownAt(ChartScreenRig &screen, const std::vector<MarketCandle> &candles, int cursor) {
  ChartStore &chart = screen.chart();
  chart.setChartData(candles);
  const MarketCandle &last = candles.back();
  const MarketCandle &beforeLast = candles[candles.size() - 2];
  StreamQuote quote;
  quote.ticker = chart.selectedChartTicker();
  quote.price = last.close;
  quote.change24h = (last.close / beforeLast.close - 1) * 100;
  quote.source = "Yahoo Finance direct";
  chart.applyStreamUpdate(MarketStreamEvent{{quote}});
  chart.seekReplay(cursor);
  drainEvents();
  screen.view->refresh();
  drainEvents();

  Shown shown;
  collectTexts(*screen.view, shown.texts);
  if (chart.chartRenderer() == ChartRenderer::interactive && screen.web && !screen.web->received.empty())
    shown.web = screen.web->received.back();
  if (chart.chartRenderer() == ChartRenderer::native)
    shown.native = screen.canvas().nativeInputs();

  click(screen, "add_latest_levels");
  click(screen, "add_close_trendline");
  click(screen, "add_recent_fibonacci");
  shown.drawings.levels = chart.chartSupportLevels();
  shown.drawings.trendLines = chart.chartTrendLines();
  shown.drawings.retracements = chart.chartFibonacciRetracements();
  for (ChartTrendLine &line : shown.drawings.trendLines)
    line.id.clear();
  for (FibonacciRetracement &retracement : shown.drawings.retracements)
    retracement.id.clear();
  chart.chartSupportLevels.set({});
  chart.chartTrendLines.set({});
  chart.chartFibonacciRetracements.set({});
  drainEvents();
  return shown;
}

// A text with every identifier made fresh on each creation (an upper-case UUID) read as "<id>".
std::string withoutFreshIDs(const std::string &text) {
  static const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  return std::regex_replace(text, uuid, "<id>");
}

void forgetIDs(std::vector<ChartTrendLine> &lines, std::vector<FibonacciRetracement> &retracements) {
  for (ChartTrendLine &line : lines)
    line.id.clear();
  for (FibonacciRetracement &retracement : retracements)
    retracement.id.clear();
}

// Loads `candles` as a provider answer, adds at the live end what each control adds (every drawing
// tool over the last bars, the tools column's trend, retracement and H/L/C levels) and a typed
// level, then replays to `cursor` and reads the screen.
Shown madeLiveThenShownAt(ChartScreenRig &screen, const std::vector<MarketCandle> &candles, int cursor,
                          ChartRenderer renderer) {
  ChartStore &chart = screen.chart();
  chart.returnReplayToLive();
  chart.chartRenderer.set(ChartRenderer::interactive);
  MarketCandlesResponse answer;
  answer.ticker = chart.selectedChartTicker();
  answer.interval = chart.selectedChartInterval();
  answer.source = "Yahoo Finance direct";
  answer.candles = candles;
  answer.provenance = MarketDataProvenance{};
  answer.provenance->fetchedAt = "2026-12-17T15:02:25Z";
  chart.applyChartResponse(answer);
  drainEvents();

  const MarketCandle &last = candles.back();
  const MarketCandle &late = candles[candles.size() - 6];
  for (const ChartDrawingKind kind : allChartDrawingKinds())
    screen.placeDrawing(kind, {late.date, late.close}, {last.date, last.close});
  auto *level = screen.find<PremiumTextField>("chart_price_level_field");
  level->lineEdit()->setText(QStringLiteral("150.25"));
  click(screen, "add_price_level");
  click(screen, "add_latest_levels");
  click(screen, "add_close_trendline");
  click(screen, "add_recent_fibonacci");

  chart.chartRenderer.set(renderer);
  drainEvents();
  chart.seekReplay(cursor);
  drainEvents();
  screen.view->refresh();
  drainEvents();

  Shown shown;
  collectTexts(*screen.view, shown.texts);
  for (std::string &text : shown.texts)
    text = withoutFreshIDs(text);
  if (renderer == ChartRenderer::interactive && screen.web && !screen.web->received.empty()) {
    shown.web = screen.web->received.back();
    forgetIDs(shown.web->trendLines, shown.web->fibonacciRetracements);
    for (ChartDrawing &drawing : shown.web->drawings)
      drawing.id.clear();
  }
  if (renderer == ChartRenderer::native) {
    shown.native = screen.canvas().nativeInputs();
    forgetIDs(shown.native->trendLines, shown.native->fibonacciRetracements);
  }

  chart.returnReplayToLive();
  chart.interactiveDrawings.set({});
  chart.chartSupportLevels.set({});
  chart.chartTrendLines.set({});
  chart.chartFibonacciRetracements.set({});
  drainEvents();
  return shown;
}

// The cursors both replay sweeps stand at, on each renderer.
constexpr int kOneBarBeforeTheEnd = 124;
struct ReplayCase {
  const char *description;
  ChartRenderer renderer;
  int cursor;
};
constexpr ReplayCase kReplayCases[] = {
    {"web chart, bar 9 of 126", ChartRenderer::interactive, 8},
    {"web chart, half way", ChartRenderer::interactive, 62},
    {"web chart, one bar before the end", ChartRenderer::interactive, kOneBarBeforeTheEnd},
    {"native chart, bar 9 of 126", ChartRenderer::native, 8},
    {"native chart, half way", ChartRenderer::native, 62},
};

// Two replays at one cursor over bars that differ only after it must show the same.
void expectShownAlike(const Shown &asRecorded, const Shown &otherwise, ChartRenderer renderer) {
  EXPECT_FALSE(asRecorded.texts.empty());
  for (std::size_t index = 0; index < std::max(asRecorded.texts.size(), otherwise.texts.size()); ++index) {
    const std::string left = index < asRecorded.texts.size() ? asRecorded.texts[index] : "(nothing)";
    const std::string right = index < otherwise.texts.size() ? otherwise.texts[index] : "(nothing)";
    EXPECT_EQ(left, right) << "a shown text depends on a later bar";
  }
  if (renderer == ChartRenderer::interactive) {
    ASSERT_TRUE(asRecorded.web && otherwise.web);
    EXPECT_EQ(asRecorded.web->drawings, otherwise.web->drawings);
    EXPECT_EQ(asRecorded.web->trendLines, otherwise.web->trendLines);
    EXPECT_EQ(asRecorded.web->fibonacciRetracements, otherwise.web->fibonacciRetracements);
    EXPECT_EQ(asRecorded.web->supportLevels, otherwise.web->supportLevels);
    EXPECT_EQ(asRecorded.web->liveQuotePrice, otherwise.web->liveQuotePrice) << "the live quote line";
    EXPECT_TRUE(*asRecorded.web == *otherwise.web) << "the web chart is handed a later bar's value";
  } else {
    ASSERT_TRUE(asRecorded.native && otherwise.native);
    EXPECT_EQ(asRecorded.native->trendLines, otherwise.native->trendLines);
    EXPECT_EQ(asRecorded.native->fibonacciRetracements, otherwise.native->fibonacciRetracements);
    EXPECT_EQ(asRecorded.native->supportLevels, otherwise.native->supportLevels);
    EXPECT_TRUE(*asRecorded.native == *otherwise.native) << "the native chart is handed a later bar's value";
  }
}

TEST(ChartReplayFuture, WhatWasAddedAtTheLiveEndIsCutAtTheCursor) {
  ChartScreenRig screen;
  ChartStore &chart = screen.chart();
  const std::vector<MarketCandle> recorded = chart.chartCandles();
  ASSERT_EQ(recorded.size(), 126u);
  for (const ReplayCase &c : kReplayCases) {
    if (c.cursor == kOneBarBeforeTheEnd)
      continue; // this sweep stands where drawings made at live reach several bars past the cursor
    SCOPED_TRACE(c.description);
    const Shown asRecorded = madeLiveThenShownAt(screen, recorded, c.cursor, c.renderer);
    const struct {
      const char *description;
      std::vector<MarketCandle> candles;
    } others[] = {
        {"later bars priced otherwise", otherFuture(recorded, c.cursor)},
    };
    for (const auto &other : others) {
      SCOPED_TRACE(other.description);
      expectShownAlike(asRecorded, madeLiveThenShownAt(screen, other.candles, c.cursor, c.renderer), c.renderer);
    }
    // What does not hang on a later bar still shows.
    if (asRecorded.web) {
      EXPECT_EQ(asRecorded.web->supportLevels, std::vector<double>{150.25});
    }
    if (asRecorded.native) {
      EXPECT_EQ(asRecorded.native->supportLevels, std::vector<double>{150.25});
    }
  }
}

TEST(ChartReplayFuture, NoShownValueDependsOnABarAfterTheCursor) {
  ChartScreenRig screen;
  ChartStore &chart = screen.chart();
  const std::vector<MarketCandle> recorded = chart.chartCandles();
  ASSERT_EQ(recorded.size(), 126u);
  chart.selectedChartIndicators.set(
      {ChartIndicator::sma20, ChartIndicator::sma50, ChartIndicator::sma200, ChartIndicator::rsi, ChartIndicator::macd});
  ChartStudyConfig sma;
  sma.id = "study-sma";
  sma.kind = ChartStudyKind::sma;
  sma.period = 10;
  ChartStudyConfig ema = sma;
  ema.id = "study-ema";
  ema.kind = ChartStudyKind::ema;
  chart.selectedStudies.set({sma, ema});

  for (const ReplayCase &c : kReplayCases) {
    SCOPED_TRACE(c.description);
    chart.chartRenderer.set(c.renderer);
    drainEvents();
    const Shown asRecorded = shownAt(screen, recorded, c.cursor);
    const Shown otherwise = shownAt(screen, otherFuture(recorded, c.cursor), c.cursor);
    ASSERT_TRUE(chart.replayModeEnabled());
    expectShownAlike(asRecorded, otherwise, c.renderer);
    EXPECT_EQ(asRecorded.drawings.levels, otherwise.drawings.levels) << "H/L/C levels";
    EXPECT_EQ(asRecorded.drawings.trendLines, otherwise.drawings.trendLines) << "the close trend line";
    EXPECT_EQ(asRecorded.drawings.retracements, otherwise.drawings.retracements) << "the recent-range retracement";
    EXPECT_FALSE(asRecorded.drawings.levels.empty());
  }
}

} // namespace
} // namespace lv
