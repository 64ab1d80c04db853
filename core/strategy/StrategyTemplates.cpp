// The built-in strategy templates as one table of data.
#include "core/strategy/StrategyTemplates.hpp"

#include "core/foundation/Ids.hpp"

#include <string_view>

namespace lv {
namespace {

struct TemplateSource {
  std::string_view title;
  std::string_view url;
};

// Entries that cite the same source share one row here, so a title always has one link.
enum SourceIndex {
  msciFactor,
  aqrTrend,
  cfaFactors,
  msciRiskWeighted,
  msciVolTarget,
  msciMultiFactor,
  msciPerspective,
  msciQuality,
  aqrStylePremia,
  cmeMomentum,
  tsMomentum,
  cmeResearch,
  cmeManagedFutures,
  tvTurtleSoup,
  ffInducement,
  tvMaxPain,
  tvContrarianPeriod,
  tvContrarianRsi,
  tvMoonPhase,
  tvAnchoredVwap,
  tvLiquidationHeatmap,
  tvDumbMoney,
  whaleAlert,
  onChain,
  tvCot,
  secEdgar,
  volumeAnalysis,
  smarterBot,
};

constexpr TemplateSource kSources[] = {
    {"MSCI Factor Indexes", "https://www.msci.com/our-solutions/indexes/factor-indexes"},
    {"AQR Trend Following in Focus",
     "https://www.aqr.com/Insights/Research/Alternative-Thinking/Trend-Following-in-Focus"},
    {"CFA Institute: Get Your Factors Straight", "https://blogs.cfainstitute.org/investor/get-your-factors-straight/"},
    {"MSCI Risk Weighted Indexes", "https://www.msci.com/our-solutions/indexes/risk-weighted-indexes"},
    {"MSCI USA Quality 8% Volatility Target Index",
     "https://www.msci.com/indexes/index/msci-usa-quality-8-volatility-target-index"},
    {"MSCI Multiple-Factor Indexes", "https://www.msci.com/our-solutions/indexes/multiple-factor-indexes"},
    {"MSCI Factor Indexes in Perspective", "https://www.msci.com/research/factor-indexes-in-perspective"},
    {"MSCI Quality Indexes", "https://www.msci.com/our-solutions/indexes/quality-indexes"},
    {"Understanding Style Premia", "https://www.aqr.com/library/journal-articles/understanding-style-premia"},
    {"CME Group: Momentum Strategies in Futures Markets",
     "https://www.cmegroup.com/education/alternative-investment-resource-center/research/"
     "momentum-strategies-in-futures-markets.html"},
    {"Demystifying Time-Series Momentum Strategies",
     "https://www.cmegroup.com/education/alternative-investment-resource-center/research/"
     "demystifying-time-series-momentum-strategies.html"},
    {"CME Group Alternative Investment Research",
     "https://www.cmegroup.com/education/alternative-investment-resource-center.html"},
    {"CME Group: Demystifying Managed Futures",
     "https://www.cmegroup.com/education/alternative-investment-resource-center/research/"
     "demystifying-managed-futures.html"},
    {"TradingView: Turtle Soup Liquidity Sweep Reversal", "https://www.tradingview.com/scripts/turtlesoup/"},
    {"Forex Factory: Inducement and Sweep Indicator",
     "https://www.forexfactory.com/thread/inducement-and-sweep-indicator"},
    {"TradingView: Option Chain Pro+ Max Pain + PCR", "https://www.tradingview.com/scripts/maxpain/"},
    {"TradingView: Contrarian Period High & Low", "https://www.tradingview.com/scripts/contrarian/"},
    {"TradingView: Contrarian RSI", "https://www.tradingview.com/scripts/rsi/"},
    {"TradingView: Moon Phase", "https://www.tradingview.com/scripts/moonphase/"},
    {"TradingView: Anchored VWAP & Standard Deviations", "https://www.tradingview.com/scripts/anchoredvwap/"},
    {"TradingView: Liquidation Heatmap", "https://www.tradingview.com/scripts/liquidation/"},
    {"TradingView: Dumb Money Flow - Retail Panic & FOMO", "https://www.tradingview.com/scripts/sentiment/"},
    {"Whale Alert", "https://whale-alert.io/"},
    {"On-Chain Analytics", "https://academy.glassnode.com/"},
    {"TradingView: COT Comm Osci", "https://www.tradingview.com/scripts/cot/"},
    {"SEC EDGAR", "https://www.sec.gov/edgar/search/"},
    {"Statistical Volume Analysis", "https://www.investopedia.com/terms/v/volume-analysis.asp"},
    {"Building a Smarter Trading Bot", "https://medium.com/tag/trading-bot"},
};

struct TemplateRow {
  std::string_view name;
  std::string_view technique;
  SourceIndex source;
  std::string_view description;
  std::string_view rationale;
  std::string_view script;
};

constexpr TemplateRow kTemplates[] = {
    {"Momentum Stack", "Momentum", msciFactor,
     "Favors positive short-term price strength while scaling down unstable setups.",
     "Adapted from classic momentum factor logic with a volatility brake.",
     "signal momentum = price_change_24h > 0 ? 1.15 : 0.92\n"
     "let risk = clamp(1.25 - (volatility_30d / 100), 0.72, 1.22)\n"
     "score = clamp((confidence / 72) * momentum * risk, 0.6, 1.9)"},
    {"Trend Confirmation", "Trend Following", aqrTrend,
     "Leans into established trend regimes and softens allocations outside them.",
     "Maps trend-following logic onto the app\u2019s regime tags and signal confidence.",
     "signal trend = market_tag in [\"trend-up\", \"crypto-momentum\"] ? 1.18 : 0.9\n"
     "let follow = is_bullish ? 1.06 : 0.94\n"
     "score = clamp((confidence / 76) * trend * follow, 0.55, 1.85)"},
    {"Short-Term Reversal", "Short-Term Reversal", cfaFactors,
     "Adds weight after sharp down days when the setup is otherwise calm.",
     "Implements the well-known reversal family using 24H move and volatility filters.",
     "signal oversold = price_change_24h < -2 ? 1.2 : 0.88\n"
     "let calm = volatility_30d < 32 ? 1.08 : 0.9\n"
     "score = clamp((confidence / 80) * oversold * calm, 0.5, 1.6)"},
    {"Low Vol Defensive", "Low Volatility", msciFactor, "Rewards calmer names and fades noisier setups.",
     "Uses volatility as the dominant allocator, in line with defensive low-volatility approaches.",
     "signal defense = volatility_30d < 24 ? 1.18 : 0.82\n"
     "let regime = market_tag == \"mean-reverting\" ? 1.05 : 0.95\n"
     "score = clamp((confidence / 78) * defense * regime, 0.55, 1.55)"},
    {"Minimum Variance Proxy", "Minimum Variance", msciRiskWeighted,
     "Applies inverse-volatility logic to approximate minimum-variance sizing.",
     "A simple proxy for risk-weighted portfolio construction using available inputs.",
     "signal inv_vol = clamp(30 / max(volatility_30d, 10), 0.6, 1.4)\n"
     "let neutral = abs(price_change_24h) < 2 ? 1.04 : 0.96\n"
     "score = clamp((confidence / 82) * inv_vol * neutral, 0.5, 1.5)"},
    {"Volatility Target", "Volatility Targeting", msciVolTarget,
     "Normalizes exposure toward a target volatility budget.",
     "Directly encodes the volatility-targeting idea into the sizing layer.",
     "signal target = clamp(18 / max(volatility_30d, 8), 0.45, 1.3)\n"
     "let conviction = confidence > 75 ? 1.08 : 0.96\n"
     "score = clamp(target * conviction, 0.45, 1.4)"},
    {"Multi-Factor Blend", "Multi-Factor", msciMultiFactor,
     "Combines momentum, stability, and confidence into a single weight.",
     "A compact multi-factor blend inspired by diversified factor mixes.",
     "signal momentum = price_change_24h > 0 ? 1.08 : 0.94\n"
     "signal defense = volatility_30d < 30 ? 1.06 : 0.9\n"
     "let blend = mean(momentum, defense, confidence / 85)\n"
     "score = clamp(blend, 0.55, 1.7)"},
    {"Adaptive Regime Switch", "Regime Switching", msciPerspective,
     "Switches between trend and mean-reversion behavior depending on market regime.",
     "Implements an adaptive allocator rather than a single static style.",
     "signal trend_regime = market_tag in [\"trend-up\", \"crypto-momentum\"] ? 1.12 : 0.94\n"
     "signal reversion_regime = market_tag == \"mean-reverting\" ? 1.08 : 0.96\n"
     "score = price_change_24h > 0 ? clamp((confidence / 78) * trend_regime, 0.55, 1.7) : "
     "clamp((confidence / 82) * reversion_regime, 0.55, 1.55)"},
    {"Quality Proxy", "Quality", msciQuality, "Treats higher-confidence, lower-volatility setups as a quality proxy.",
     "Approximates quality preference with stability and conviction because the app lacks full fundamentals.",
     "signal quality_proxy = confidence > 78 ? 1.12 : 0.95\n"
     "let stability = volatility_30d < 28 ? 1.08 : 0.9\n"
     "score = clamp(quality_proxy * stability, 0.55, 1.6)"},
    {"Risk-On Rotation", "Factor Rotation", aqrStylePremia, "Overweights assets in strong, rising regimes.",
     "Encodes the idea of rotating into stronger regimes rather than equally sizing everything.",
     "signal risk_on = market_tag in [\"trend-up\", \"crypto-momentum\"] ? 1.14 : 0.92\n"
     "let breadth = price_change_24h > 1 ? 1.06 : 0.97\n"
     "score = clamp((confidence / 77) * risk_on * breadth, 0.55, 1.75)"},
    {"Risk-Off Rotation", "Defensive Rotation", msciFactor,
     "Shifts capital toward defensive setups when volatility climbs.",
     "Represents the classic defensive rotation behavior in turbulent markets.",
     "signal risk_off = volatility_30d > 35 ? 1.12 : 0.94\n"
     "let defense = market_tag == \"mean-reverting\" ? 1.07 : 0.95\n"
     "score = clamp((confidence / 82) * risk_off * defense, 0.55, 1.6)"},
    {"Breakout Confirmation", "Breakout", cmeMomentum,
     "Requires strong move plus regime confirmation before upweighting.",
     "Uses price expansion and market regime together to confirm breakouts.",
     "signal breakout = price_change_24h > 2 ? 1.18 : 0.88\n"
     "let persistence = market_tag in [\"trend-up\", \"crypto-momentum\"] ? 1.08 : 0.92\n"
     "score = clamp((confidence / 74) * breakout * persistence, 0.55, 1.9)"},
    {"Pullback In Trend", "Trend Pullback", aqrTrend,
     "Adds selectively on pullbacks that occur inside a stronger trend.",
     "A common trend-following variant that buys weakness without abandoning trend context.",
     "signal pullback = price_change_24h < 0 ? 1.07 : 0.97\n"
     "let trend = market_tag in [\"trend-up\", \"crypto-momentum\"] ? 1.12 : 0.9\n"
     "score = clamp((confidence / 79) * pullback * trend, 0.5, 1.7)"},
    {"Anti-Crowding Brake", "Crowding Control", msciPerspective,
     "Cuts position size when the internal score delta looks too stretched.",
     "Adds a risk-control overlay to avoid over-sizing crowded signals.",
     "signal crowding_brake = abs(score_delta) > 4 ? 0.9 : 1.06\n"
     "let risk = volatility_30d < 32 ? 1.04 : 0.88\n"
     "score = clamp((confidence / 80) * crowding_brake * risk, 0.5, 1.55)"},
    {"Low Beta Proxy", "Low Beta", cfaFactors,
     "Approximates low-beta sizing through low realized volatility preference.",
     "Maps the low-beta idea onto the app\u2019s current risk proxy set.",
     "signal low_beta_proxy = volatility_30d < 26 ? 1.15 : 0.84\n"
     "let downside = price_change_24h < 0 ? 1.04 : 0.98\n"
     "score = clamp((confidence / 81) * low_beta_proxy * downside, 0.55, 1.55)"},
    {"Crypto Vol Budget", "Risk Budgeting", msciVolTarget,
     "Constrains crypto exposure while preserving better non-crypto setups.",
     "A risk-budget overlay tailored to 24/7 crypto volatility.",
     "signal crypto_budget = is_crypto ? 0.78 : 1.05\n"
     "let regime = market_tag == \"crypto-momentum\" ? 1.05 : 0.95\n"
     "score = clamp((confidence / 78) * crypto_budget * regime, 0.45, 1.45)"},
    {"Relative Strength Proxy", "Cross-Sectional Momentum", tsMomentum,
     "Rewards positive internal score momentum and positive tape confirmation.",
     "Uses the app\u2019s own score delta as a cross-sectional strength proxy.",
     "signal relative_strength = score_delta > 0 ? 1.1 : 0.92\n"
     "let tape = price_change_24h > 0 ? 1.06 : 0.94\n"
     "score = clamp((confidence / 77) * relative_strength * tape, 0.55, 1.75)"},
    {"Defensive Composite", "Defensive Multi-Factor", aqrStylePremia,
     "Blends defensive, quality-proxy, and regime-aware logic.", "A compact defensive multi-factor allocator.",
     "signal defense = volatility_30d < 27 ? 1.1 : 0.86\n"
     "signal quality = confidence > 75 ? 1.08 : 0.95\n"
     "let composite = mean(defense, quality, market_tag == \"mean-reverting\" ? 1.05 : 0.96)\n"
     "score = clamp(composite, 0.55, 1.55)"},
    {"Bearish Hedge Overlay", "Hedging Overlay", cmeResearch, "Upweights bearish signals during stressed conditions.",
     "Implements a simple hedge overlay rather than a long-only sizing rule.",
     "signal hedge = is_bearish ? 1.12 : 0.96\n"
     "let stress = volatility_30d > 33 ? 1.06 : 0.96\n"
     "score = clamp((confidence / 79) * hedge * stress, 0.5, 1.65)"},
    {"Managed Futures Proxy", "Managed Futures / Time-Series Momentum", cmeManagedFutures,
     "Trend-biased with volatility-aware sizing and explicit bearish participation.",
     "A simplified managed-futures-inspired overlay expressed in app-native variables.",
     "signal trend = market_tag in [\"trend-up\", \"crypto-momentum\"] ? 1.14 : 0.92\n"
     "signal side = is_bullish || is_bearish ? 1.04 : 0.94\n"
     "let vol_scale = clamp(22 / max(volatility_30d, 10), 0.5, 1.35)\n"
     "score = clamp((confidence / 78) * trend * side * vol_scale, 0.5, 1.8)"},
    {"Turtle Soup Reversal", "Liquidity Sweep / Turtle Soup", tvTurtleSoup,
     "Contrarian reversal after a sharp stop-run beyond obvious highs or lows.",
     "Inspired by community discussions around fake breakouts and stop-hunt reversals.",
     "signal sweep = abs(price_change_24h) > 2.2 ? 1.12 : 0.9\n"
     "let snapback = market_tag == \"mean-reverting\" ? 1.12 : 0.92\n"
     "score = clamp((confidence / 79) * sweep * snapback, 0.5, 1.72)"},
    {"Inducement Sweep Continuation", "Smart Money Inducement", ffInducement,
     "Assumes a fake move traps traders before the prevailing regime resumes.",
     "Adapted from forum-style CHoCH/BOS/inducement discussions into a continuation overlay.",
     "signal trend = market_tag in [\"trend-up\", \"crypto-momentum\"] ? 1.14 : 0.88\n"
     "let trap_release = price_change_24h < 0 ? 1.05 : 0.98\n"
     "score = clamp((confidence / 78) * trend * trap_release, 0.5, 1.68)"},
    {"Max Pain Pin Proxy", "Options Pinning / Max Pain", tvMaxPain,
     "Looks for compressed, indecisive behavior that can snap back toward a local magnet.",
     "A proxy for community-discussed max-pain and dealer-pinning setups, using compression instead of full options "
     "chain data.",
     "signal compression = abs(price_change_24h) < 1.0 ? 1.12 : 0.9\n"
     "let calm = volatility_30d < 24 ? 1.08 : 0.92\n"
     "score = clamp((confidence / 82) * compression * calm, 0.55, 1.42)"},
    {"Autocorrelation Fade", "Autocorrelation Contrarian", tvContrarianPeriod,
     "Fades stretched moves when the market looks cyclic rather than persistent.",
     "Inspired by community-built contrarian/autocorrelation indicators that look for short-term cyclic extremes.",
     "signal cyclical = market_tag == \"mean-reverting\" ? 1.15 : 0.9\n"
     "let stretch = abs(score_delta) > 3 ? 1.08 : 0.95\n"
     "score = clamp((confidence / 81) * cyclical * stretch, 0.55, 1.58)"},
    {"Contrarian RSI Range Fade", "Contrarian Oscillator Fade", tvContrarianRsi,
     "Treats sharp 24H dislocations as a range-fade opportunity rather than breakout confirmation.",
     "Maps forum-style contrarian RSI and predictive price-range thinking into the app\u2019s compact variable set.",
     "signal exhaustion = abs(price_change_24h) > 2.5 ? 1.14 : 0.9\n"
     "let revert = market_tag == \"mean-reverting\" ? 1.09 : 0.94\n"
     "score = clamp((confidence / 83) * exhaustion * revert, 0.5, 1.6)"},
    {"Lunar Phase Drift Flip", "Astro Cycle / Moon Phase", tvMoonPhase,
     "Uses cyclical posture to fade or extend moves around oddball lunar-timing style setups.",
     "Inspired by community moon-phase overlays that treat time-cycle extremes as catalysts for directional change.",
     "signal cycle = market_tag == \"mean-reverting\" ? 1.13 : 0.96\n"
     "let stretch = abs(price_change_24h) > 1.8 ? 1.07 : 0.97\n"
     "score = clamp((confidence / 82) * cycle * stretch, 0.5, 1.55)"},
    {"Anchored VWAP Sigma Snapback", "Anchored VWAP Deviation Fade", tvAnchoredVwap,
     "Assumes price excursions away from anchored value are more likely to mean-revert than trend immediately.",
     "Adapted from community anchored-VWAP-with-deviation-band scripts into a compact overextension snapback rule.",
     "signal deviation = abs(price_change_24h) > 2.1 ? 1.12 : 0.92\n"
     "let fair_value = volatility_30d < 30 ? 1.06 : 0.95\n"
     "score = clamp((confidence / 80) * deviation * fair_value, 0.5, 1.58)"},
    {"Liquidation Cascade Fade", "Liquidation Heatmap Contrarian", tvLiquidationHeatmap,
     "Fades panic extensions where crowd liquidations likely cluster and then exhaust themselves.",
     "Inspired by crypto liquidation-heatmap community tools that look for reversal zones after forced unwinds.",
     "signal flush = is_crypto && abs(price_change_24h) > 3.0 ? 1.16 : 0.9\n"
     "let exhaustion = volatility_30d > 34 ? 1.08 : 0.96\n"
     "score = clamp((confidence / 79) * flush * exhaustion, 0.5, 1.72)"},
    {"Dumb Money Panic Fade", "Crowd Sentiment Fade", tvDumbMoney,
     "Buys when emotional panic appears washed out and sells when FOMO looks overstretched.",
     "Maps retail-panic and FOMO community sentiment frameworks into an app-native contrarian rule.",
     "signal panic = abs(price_change_24h) > 2.4 ? 1.12 : 0.94\n"
     "let crowd = market_tag == \"mean-reverting\" || is_crypto ? 1.07 : 0.96\n"
     "score = clamp((confidence / 81) * panic * crowd, 0.5, 1.63)"},
    {"Whale Flow Contrarian", "On-Chain Flow Analysis", whaleAlert,
     "Fades whale exchange inflows \u2014 when whales move to exchanges (distribution), reduce weight; when they "
     "withdraw (accumulation), increase.",
     "Large holder behavior often front-runs retail sentiment shifts.",
     "signal flow = net_exchange_flow > 0 ? 0.85 : 1.15\n"
     "signal activity = whale_tx_count_24h > 5 ? 1.1 : 0.95\n"
     "score = clamp((confidence / 75) * flow * activity, 0.5, 1.8)"},
    {"Smart Money Follow", "Whale Sentiment Tracking", onChain,
     "Amplifies positions when whale sentiment is strongly directional, dampens when neutral or mixed.",
     "Smart money accumulation patterns tend to precede significant price movements.",
     "signal smart = whale_sentiment_score > 0.3 ? 1.2 : (whale_sentiment_score < -0.3 ? 0.8 : 1.0)\n"
     "signal size = largest_whale_tx_usd > 10000000 ? 1.1 : 0.95\n"
     "score = clamp((confidence / 70) * smart * size, 0.55, 1.75)"},
    {"Commercials Extreme Reversal", "COT Commercials Contrarian", tvCot,
     "Treats smart-money positioning extremes as an early warning that the current move is maturing.",
     "Inspired by COT commercial-index community scripts that use hedger extremes to anticipate reversals.",
     "signal positioning = market_tag == \"mean-reverting\" ? 1.11 : 0.95\n"
     "let maturity = abs(score_delta) > 2.4 ? 1.06 : 0.97\n"
     "score = clamp((confidence / 84) * positioning * maturity, 0.5, 1.52)"},
    {"Insider Conviction", "SEC Insider Filing Analysis", secEdgar,
     "Amplifies conviction when corporate insiders are actively buying their own stock. Insider buying is one of the "
     "strongest predictive signals in equity markets.",
     "Directors and officers have superior information about their company's prospects. Clusters of insider buying "
     "historically precede positive price moves.",
     "signal insider = insider_activity_score > 0.3 ? 1.2 : (insider_activity_score < -0.3 ? 0.85 : 1.0)\n"
     "signal buys = insider_buy_count_90d > 3 ? 1.15 : 1.0\n"
     "score = clamp((confidence / 70) * insider * buys, 0.5, 1.8)"},
    {"Volume Breakout", "Unusual Volume Detection", volumeAnalysis,
     "Detects stocks with abnormally high trading volume relative to their 5-month average. Volume spikes often "
     "precede significant price moves.",
     "Unusual volume indicates that informed participants are taking positions. A volume z-score above 3 means the "
     "stock is trading more than 3 standard deviations above normal.",
     "signal vol = volume_anomaly_score > 3 ? 1.25 : (volume_anomaly_score > 2 ? 1.1 : 1.0)\n"
     "signal ratio = volume_vs_avg_ratio > 5 ? 1.15 : 1.0\n"
     "score = clamp((confidence / 75) * vol * ratio, 0.5, 1.75)"},
    {"Volume Spike Confirmation", "Volume Confirmation", smarterBot,
     "Requires volume expansion and price follow-through before sizing up a trade idea.",
     "Based on the article's idea that volume is more useful when it confirms price rather than appearing in "
     "isolation.",
     "signal spike = volume_anomaly_score > 2.5 ? 1.2 : (volume_anomaly_score > 1.5 ? 1.08 : 0.92)\n"
     "signal ratio = volume_vs_avg_ratio > 4 ? 1.12 : (volume_vs_avg_ratio > 2 ? 1.04 : 0.96)\n"
     "let tape = price_change_24h > 0 ? 1.05 : 0.96\n"
     "score = clamp((confidence / 76) * spike * ratio * tape, 0.5, 1.82)"},
    {"Volume Acceleration Breakout", "Volume Acceleration", smarterBot,
     "Leans into breakouts when the tape is expanding and volume pressure is still building.",
     "Applies the article's volume-acceleration concept by rewarding sustained pressure, not just a single spike.",
     "signal acceleration = volume_anomaly_score > 3 ? 1.18 : (volume_anomaly_score > 1.8 ? 1.07 : 0.9)\n"
     "signal breakout = price_change_24h > 1.5 ? 1.14 : (price_change_24h > 0 ? 1.04 : 0.94)\n"
     "let regime = market_tag in [\"trend-up\", \"crypto-momentum\"] ? 1.08 : 0.93\n"
     "score = clamp((confidence / 78) * acceleration * breakout * regime, 0.5, 1.9)"},
};

static_assert(std::size(kTemplates) == 36);

} // namespace

const std::vector<StrategyTemplate> &bundledStrategyTemplates() {
  static const std::vector<StrategyTemplate> templates = [] {
    std::vector<StrategyTemplate> list;
    list.reserve(std::size(kTemplates));
    for (const TemplateRow &row : kTemplates) {
      const TemplateSource &source = kSources[row.source];
      list.push_back({uuidUpper(), std::string(row.name), std::string(row.technique), std::string(row.description),
                      std::string(row.rationale), std::string(source.title), std::string(source.url),
                      std::string(row.script)});
    }
    return list;
  }();
  return templates;
}

} // namespace lv
