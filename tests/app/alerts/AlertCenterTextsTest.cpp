// The alert center's derived texts and the create button's form test, as tables.
#include "app/alerts/AlertCenterTexts.hpp"

#include <unicode/locid.h>

#include <gtest/gtest.h>

#include <vector>

namespace lv {
namespace {

class AlertTextsInUsEnglish : public ::testing::Test {
protected:
  void SetUp() override {
    previous_ = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
  }
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(previous_, status);
  }
  icu::Locale previous_;
};

PriceAlert ruleOf(std::optional<std::string> metric, std::optional<std::string> interval, double threshold,
                  std::string condition = "below") {
  PriceAlert rule;
  rule.ticker = "AAPL";
  rule.metric = std::move(metric);
  rule.interval = std::move(interval);
  rule.targetPrice = threshold;
  rule.condition = std::move(condition);
  return rule;
}

TEST_F(AlertTextsInUsEnglish, DerivedTextsFollowTheMetric) {
  struct Case {
    const char *what;
    PriceAlert rule;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"RSI weekly", ruleOf("rsi", "1wk", 70, "above"), "RSI(14) 1WK above 70.0"},
      {"RSI without interval", ruleOf("rsi", std::nullopt, 30), "RSI(14) 1D below 30.0"},
      {"volume", ruleOf("volume", "1d", 50'000'000.4, "above"), "VOLUME above 50,000,000"},
      {"no metric", ruleOf(std::nullopt, std::nullopt, 150, "above"), "PRICE above $150.00"},
      {"unknown metric", ruleOf("macd", "4h", 2), "PRICE below $2.00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(alertRuleLine(c.rule), c.line);
  }

  struct MetricCase {
    std::string metric, history, chip, title, placeholder;
  };
  const std::vector<MetricCase> metrics = {
      {"rsi", "RSI(14)", "RSI(14)", "RSI threshold (0\u2013100)", "70"},
      {"volume", "volume", "Volume", "Session volume (shares)", "50000000"},
      {"price", "price", "Price", "Price (USD)", "150.00"},
      {"macd", "price", "Price", "Price (USD)", "150.00"},
  };
  for (const MetricCase &c : metrics) {
    SCOPED_TRACE(c.metric);
    EXPECT_EQ(alertHistoryMetricName(c.metric), c.history);
    EXPECT_EQ(alertMetricChipTitle(c.metric), c.chip);
    EXPECT_EQ(alertThresholdTitle(c.metric), c.title);
    EXPECT_EQ(alertThresholdPlaceholder(c.metric), c.placeholder);
  }
}

TEST_F(AlertTextsInUsEnglish, CheckLinesAndHistoryLines) {
  PriceAlert rule = ruleOf("rsi", "1h", 30);
  rule.status = "active";
  struct Case {
    const char *what;
    std::optional<AlertCheckRecord> check;
    AlertCheckLine line;
    const char *tag; // the badge beside it: a rule its check could not evaluate is not shown as active
  };
  const std::vector<Case> cases = {
      {"never checked", std::nullopt, {AlertCheckLineKind::notChecked, "Not checked yet"}, "ACTIVE"},
      {"an error alone is a failed check",
       AlertCheckRecord{"2026-03-02T14:35:00Z", std::nullopt, std::nullopt, std::nullopt, "No recent market observation: x."},
       {AlertCheckLineKind::failed, "Last check 3/2/26 failed: No recent market observation: x."},
       "NOT EVALUATED"},
      {"an error beside the value seen is stale data, dated",
       AlertCheckRecord{"2026-03-02T14:35:00Z", 29.0, "2025-08-25T13:30:00Z", "Feed", "No recent market observation: x."},
       {AlertCheckLineKind::stale,
        "Stale data, not evaluated: last value 29.0 observed 8/25/25 \u00b7 Feed \u00b7 checked 3/2/26"},
       "NOT EVALUATED"},
      {"a value",
       AlertCheckRecord{"2026-03-02T14:35:00Z", 41.26, "2026-03-01T14:00:00Z", "Yahoo Finance direct RSI(14) 1h",
                        std::nullopt},
       {AlertCheckLineKind::observed,
        "Last value 41.3 observed 3/1/26 \u00b7 Yahoo Finance direct RSI(14) 1h \u00b7 checked 3/2/26"},
       "ACTIVE"},
      {"neither", AlertCheckRecord{"2026-03-02T14:35:00Z", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, {}, "ACTIVE"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(alertCheckLine(rule, c.check), c.line);
    EXPECT_EQ(alertStatusTag(rule, c.line), c.tag);
  }

  const AlertTriggerEvent event{"fire-1", "alert-1", "MSFT", "volume", "above", 1e6, 2.5e6, "2026-03-01T21:00:00Z",
                                "2026-03-02T14:35:00Z", "Yahoo Finance direct session volume", "pending"};
  EXPECT_EQ(alertEventLine(event), "MSFT volume above 1,000,000 \u2014 observed 2,500,000");
  EXPECT_EQ(alertDeliveryLine(event),
            "3/2/26 \u00b7 data 3/1/26 \u00b7 Yahoo Finance direct session volume \u00b7 notification pending");
}

TEST(AlertDraftValidity, TheCreateButtonsTable) {
  struct Case {
    const char *ticker, *price, *metric;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"AAPL", "100", "rsi", true},       {"AAPL", "100.5", "rsi", false},   {"AAPL", "0", "rsi", true},
      {"AAPL", "-1", "rsi", false},       {"AAPL", "0", "volume", true},     {"AAPL", "-0.5", "volume", false},
      {"AAPL", "0", "price", false},      {"AAPL", "1e3", "price", true},    {"AAPL", " 150", "price", false},
      {"AAPL", "150,5", "price", false},  {"AAPL", "", "price", false},      {"AAPL", "inf", "volume", false},
      {" \t ", "150", "price", false},    {"AAPL, SPY", "150", "price", true}, {"\nAAPL", "150", "macd", true},
      {"AAPL", "1e999", "volume", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(isAlertDraftValid(c.ticker, c.price, c.metric), c.valid)
        << '"' << c.ticker << "\" \"" << c.price << "\" " << c.metric;
}

} // namespace
} // namespace lv
