// The built-in template catalogue: order, shape of the texts and the validation outcome of each entry.
#include "core/strategy/StrategyTemplates.hpp"

#include "core/strategy/NativeStrategyScript.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace lv {
namespace {

const char *kBracketError = "Unavailable in native strategies: expression token near [\"trend-up\",";
const char *kMeanRevertError = "Unavailable in native strategies: expression token near \"mean-revert";
const char *kCryptoError = "Unavailable in native strategies: expression token near \"crypto-mome";

struct Expected {
  const char *name;
  const char *technique;
  const char *sourceTitle; // nullptr where the wording is ours
  const char *error;       // nullptr when accepted
  StrategyInputSet inputs;
};

const std::vector<Expected> &expectedCatalogue() {
  static const std::vector<Expected> rows = {
      {"Momentum Stack",
       "Momentum",
       "MSCI Factor Indexes",
       nullptr,
       {"confidence", "price_change_24h", "volatility_30d"}},
      {"Trend Confirmation", "Trend Following", "AQR Trend Following in Focus", kBracketError, {}},
      {"Short-Term Reversal",
       "Short-Term Reversal",
       "CFA Institute: Get Your Factors Straight",
       nullptr,
       {"confidence", "price_change_24h", "volatility_30d"}},
      {"Low Vol Defensive", "Low Volatility", "MSCI Factor Indexes", kMeanRevertError, {}},
      {"Minimum Variance Proxy",
       "Minimum Variance",
       "MSCI Risk Weighted Indexes",
       nullptr,
       {"confidence", "price_change_24h", "volatility_30d"}},
      {"Volatility Target",
       "Volatility Targeting",
       "MSCI USA Quality 8% Volatility Target Index",
       nullptr,
       {"confidence", "volatility_30d"}},
      {"Multi-Factor Blend",
       "Multi-Factor",
       "MSCI Multiple-Factor Indexes",
       nullptr,
       {"confidence", "price_change_24h", "volatility_30d"}},
      {"Adaptive Regime Switch", "Regime Switching", "MSCI Factor Indexes in Perspective", kBracketError, {}},
      {"Quality Proxy", "Quality", "MSCI Quality Indexes", nullptr, {"confidence", "volatility_30d"}},
      {"Risk-On Rotation", "Factor Rotation", "Understanding Style Premia", kBracketError, {}},
      {"Risk-Off Rotation", "Defensive Rotation", "MSCI Factor Indexes", kMeanRevertError, {}},
      {"Breakout Confirmation", "Breakout", "CME Group: Momentum Strategies in Futures Markets", kBracketError, {}},
      {"Pullback In Trend", "Trend Pullback", "AQR Trend Following in Focus", kBracketError, {}},
      {"Anti-Crowding Brake",
       "Crowding Control",
       "MSCI Factor Indexes in Perspective",
       nullptr,
       {"confidence", "score_delta", "volatility_30d"}},
      {"Low Beta Proxy",
       "Low Beta",
       "CFA Institute: Get Your Factors Straight",
       nullptr,
       {"confidence", "price_change_24h", "volatility_30d"}},
      {"Crypto Vol Budget", "Risk Budgeting", "MSCI USA Quality 8% Volatility Target Index", kCryptoError, {}},
      {"Relative Strength Proxy",
       "Cross-Sectional Momentum",
       "Demystifying Time-Series Momentum Strategies",
       nullptr,
       {"confidence", "price_change_24h", "score_delta"}},
      {"Defensive Composite", "Defensive Multi-Factor", "Understanding Style Premia", kMeanRevertError, {}},
      {"Bearish Hedge Overlay",
       "Hedging Overlay",
       "CME Group Alternative Investment Research",
       nullptr,
       {"confidence", "is_bearish", "volatility_30d"}},
      {"Managed Futures Proxy",
       "Managed Futures / Time-Series Momentum",
       "CME Group: Demystifying Managed Futures",
       kBracketError,
       {}},
      {"Turtle Soup Reversal", "Liquidity Sweep / Turtle Soup", nullptr, kMeanRevertError, {}},
      {"Inducement Sweep Continuation",
       "Smart Money Inducement",
       "Forex Factory: Inducement and Sweep Indicator",
       kBracketError,
       {}},
      {"Max Pain Pin Proxy",
       "Options Pinning / Max Pain",
       "TradingView: Option Chain Pro+ Max Pain + PCR",
       nullptr,
       {"confidence", "price_change_24h", "volatility_30d"}},
      {"Autocorrelation Fade",
       "Autocorrelation Contrarian",
       "TradingView: Contrarian Period High & Low",
       kMeanRevertError,
       {}},
      {"Contrarian RSI Range Fade", "Contrarian Oscillator Fade", "TradingView: Contrarian RSI", kMeanRevertError, {}},
      {"Lunar Phase Drift Flip", "Astro Cycle / Moon Phase", "TradingView: Moon Phase", kMeanRevertError, {}},
      {"Anchored VWAP Sigma Snapback",
       "Anchored VWAP Deviation Fade",
       "TradingView: Anchored VWAP & Standard Deviations",
       nullptr,
       {"confidence", "price_change_24h", "volatility_30d"}},
      {"Liquidation Cascade Fade",
       "Liquidation Heatmap Contrarian",
       nullptr,
       nullptr,
       {"confidence", "is_crypto", "price_change_24h", "volatility_30d"}},
      {"Dumb Money Panic Fade",
       "Crowd Sentiment Fade",
       "TradingView: Dumb Money Flow - Retail Panic & FOMO",
       kMeanRevertError,
       {}},
      {"Whale Flow Contrarian",
       "On-Chain Flow Analysis",
       "Whale Alert",
       nullptr,
       {"confidence", "net_exchange_flow", "whale_tx_count_24h"}},
      {"Smart Money Follow",
       "Whale Sentiment Tracking",
       "On-Chain Analytics",
       nullptr,
       {"confidence", "largest_whale_tx_usd", "whale_sentiment_score"}},
      {"Commercials Extreme Reversal",
       "COT Commercials Contrarian",
       "TradingView: COT Comm Osci",
       kMeanRevertError,
       {}},
      {"Insider Conviction",
       "SEC Insider Filing Analysis",
       "SEC EDGAR",
       nullptr,
       {"confidence", "insider_activity_score", "insider_buy_count_90d"}},
      {"Volume Breakout",
       "Unusual Volume Detection",
       "Statistical Volume Analysis",
       nullptr,
       {"confidence", "volume_anomaly_score", "volume_vs_avg_ratio"}},
      {"Volume Spike Confirmation",
       "Volume Confirmation",
       "Building a Smarter Trading Bot",
       nullptr,
       {"confidence", "price_change_24h", "volume_anomaly_score", "volume_vs_avg_ratio"}},
      {"Volume Acceleration Breakout", "Volume Acceleration", "Building a Smarter Trading Bot", kBracketError, {}},
  };
  return rows;
}

TEST(StrategyTemplates, EveryEntryValidatesAsDocumented) {
  const auto &templates = bundledStrategyTemplates();
  const auto &expected = expectedCatalogue();
  ASSERT_EQ(templates.size(), 36u);
  ASSERT_EQ(expected.size(), 36u);
  for (std::size_t i = 0; i < templates.size(); ++i) {
    const auto &entry = templates[i];
    const auto &row = expected[i];
    SCOPED_TRACE(std::to_string(i + 1) + " " + row.name);
    EXPECT_EQ(entry.name, row.name);
    EXPECT_EQ(entry.technique, row.technique);
    if (row.sourceTitle) {
      EXPECT_EQ(entry.sourceTitle, row.sourceTitle);
    }
    EXPECT_TRUE(entry.sourceURL.starts_with("https://"));

    const auto validation = NativeStrategyScript::validate(entry.script);
    if (row.error) {
      EXPECT_FALSE(validation.isValid);
      EXPECT_EQ(validation.errors, std::vector<std::string>{row.error});
      EXPECT_TRUE(validation.warnings.empty());
      EXPECT_EQ(validation.normalizedScript, entry.script);
      continue;
    }
    EXPECT_TRUE(validation.isValid);
    EXPECT_TRUE(validation.errors.empty());
    EXPECT_EQ(validation.normalizedScript, entry.script);
    EXPECT_EQ(
        validation.warnings,
        (std::vector<std::string>{"Preview score unavailable without observed recommendation inputs.",
                                  "Backtest unavailable: this script needs historical research signals absent from "
                                  "market candles."}));
    EXPECT_EQ(validation.previewScore, 0);
    EXPECT_EQ(NativeStrategyScript(entry.script).requiredInputs(), row.inputs);
  }
}

TEST(StrategyTemplates, CatalogueShape) {
  const auto &templates = bundledStrategyTemplates();
  EXPECT_EQ(&templates, &bundledStrategyTemplates());
  std::set<std::string> ids, names, techniques;
  std::map<std::string, std::string> linkByTitle;
  for (const auto &entry : templates) {
    SCOPED_TRACE(entry.name);
    ids.insert(entry.id);
    names.insert(entry.name);
    techniques.insert(entry.technique);
    const auto [it, inserted] = linkByTitle.emplace(entry.sourceTitle, entry.sourceURL);
    EXPECT_EQ(it->second, entry.sourceURL) << "a shared title has one link";

    const std::string &script = entry.script;
    EXPECT_FALSE(script.ends_with("\n"));
    EXPECT_EQ(script.find("\n\n"), std::string::npos);
    std::size_t start = 0;
    while (true) {
      const std::size_t end = script.find('\n', start);
      const std::string line = script.substr(start, end == std::string::npos ? std::string::npos : end - start);
      EXPECT_FALSE(line.empty() || line.front() == ' ' || line.back() == ' ') << line;
      if (end == std::string::npos) {
        EXPECT_TRUE(line.starts_with("score = ")) << line;
        break;
      }
      EXPECT_TRUE(line.starts_with("signal ") || line.starts_with("let ")) << line;
      start = end + 1;
    }
  }
  EXPECT_EQ(ids.size(), 36u);
  EXPECT_EQ(names.size(), 36u);
  EXPECT_EQ(techniques.size(), 36u);
  EXPECT_EQ(linkByTitle.size(), 28u);
  EXPECT_NE(templates[1].rationale.find("app\u2019s"), std::string::npos);
  EXPECT_NE(templates[29].description.find("\u2014"), std::string::npos);
}

} // namespace
} // namespace lv
