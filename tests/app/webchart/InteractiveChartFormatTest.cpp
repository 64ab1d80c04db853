// The web chart's own texts in the real engine: the crosshair's time, the axis marks and the price
// labels read as the shared formatters write them, in the locale they write in.
#include "core/foundation/Fmt.hpp"
#include "tests/app/webchart/WebChartPageFixture.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lv {
namespace {

using testing::evaluate;
using testing::evaluateJson;
using testing::WebChartPage;

QString pageText(const QString &expression) { return evaluate(WebChartPage::view->page(), expression).toString(); }

TEST_F(WebChartPage, DailyBarsShowTheirDayAndPricesTheirCentsInTheFormattersLocale) {
  struct Case {
    const char *description;
    const char *locale;
    const char *symbol;
  };
  const Case cases[] = {{"English", "en_US", "AAPL"}, {"German", "de_DE", "AAPL.DE"}};
  // A session bar stamped at the open, 13:30 GMT, and a price as the provider sends it.
  const std::size_t bar = 110;
  ASSERT_EQ(aapl->at(bar).date.substr(10), "T13:30:00Z");
  const double price = 227.18569946289062;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const testing::ScopedIcuLocale pinned(c.locale);
    InteractiveChartInputs inputs = aaplInputs();
    // A chart of its own for each case: the page keeps what was drawn for the same one.
    inputs.symbol = c.symbol;
    inputs.liveQuotePrice = 228.375;
    render(inputs);
    EXPECT_EQ(pageText(QStringLiteral("rendered.payload.locale")).toStdString(), chartLocaleTag());
    const QString time = QStringLiteral("active.bars[%1].time").arg(bar);
    const QString day = QString::fromStdString(Fmt::shortDate(aapl->at(bar).date.substr(0, 10)));
    EXPECT_EQ(pageText(QStringLiteral("chart.options().localization.timeFormatter(%1)").arg(time)), day);
    EXPECT_EQ(evaluateJson(view->page(), QStringLiteral("chart.options().timeScale.timeVisible")), false);
    // However closely the axis is zoomed, as with a replay of one bar, its marks name days.
    for (const char *type : {"DayOfMonth", "Time", "TimeWithSeconds"}) {
      const QString mark =
          pageText(QStringLiteral("chart.options().timeScale.tickMarkFormatter(%1, LightweightCharts.TickMarkType.%2)")
                       .arg(time, QLatin1String(type)));
      EXPECT_FALSE(mark.isEmpty()) << type;
      EXPECT_FALSE(mark.contains(QLatin1Char(':'))) << type << ": " << mark.toStdString();
    }
    for (const double value : {price, 228.375, 208.6947}) {
      EXPECT_EQ(pageText(QStringLiteral("chart.options().localization.priceFormatter(%1)").arg(value, 0, 'g', 17)),
                QString::fromStdString(Fmt::decimal(value, 2)))
          << value;
    }
  }
}

// A month mark names its month in the same form as the day marks beside it, in every language.
TEST_F(WebChartPage, MonthMarksNameTheMonthAsTheDayMarksDo) {
  for (const char *locale : {"en_US", "de_DE", "fr_FR"}) {
    SCOPED_TRACE(locale);
    const testing::ScopedIcuLocale pinned(locale);
    InteractiveChartInputs inputs = aaplInputs();
    inputs.symbol = std::string("AAPL-") + locale;
    render(inputs);
    for (std::size_t bar = 0; bar < aapl->size(); bar += 15) {
      const QString time = QStringLiteral("active.bars[%1].time").arg(bar);
      const auto mark = [&](const char *type) {
        return pageText(QStringLiteral("chart.options().timeScale.tickMarkFormatter(%1, LightweightCharts.TickMarkType.%2)")
                            .arg(time, QLatin1String(type)));
      };
      const QString month = mark("Month");
      const QStringList dayWords = mark("DayOfMonth").split(QLatin1Char(' '), Qt::SkipEmptyParts);
      ASSERT_FALSE(month.isEmpty());
      EXPECT_TRUE(dayWords.contains(month)) << month.toStdString() << " beside " << dayWords.join(' ').toStdString();
    }
  }
}

TEST_F(WebChartPage, IntradayBarsKeepTheirTimeOfDay) {
  InteractiveChartInputs inputs;
  inputs.symbol = "BBRI.JK";
  inputs.interval = "1h";
  inputs.candles = testing::fixtureCandles("idx-annas820__chart_bbri_5d_1h.json", "1h", 5);
  ASSERT_FALSE(inputs.candles.empty());
  render(inputs);
  EXPECT_EQ(evaluateJson(view->page(), QStringLiteral("chart.options().timeScale.timeVisible")), true);
  EXPECT_TRUE(pageText(QStringLiteral("chart.options().localization.timeFormatter(active.bars[1].time)"))
                  .contains(QLatin1Char(':')));
}

} // namespace
} // namespace lv
