// Chart study kinds with their titles and panes, and the configuration's validation and JSON form.
#include "core/charts/ChartStudyConfig.hpp"

#include "core/charts/ChartStudyEngine.hpp"
#include "core/charts/ChartStudyFrame.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/strategy/NativeStrategyError.hpp"
#include "core/strategy/NativeStrategyScript.hpp"

#include <cmath>
#include <optional>

namespace lv {

namespace {

// Describes the study kinds for display and decides whether a configuration may run. Validation
// goes from cheap to costly: version and number bounds, then the formula's size, then parsing, so
// oversized text does not reach the parser. The parsed script is handed back, which lets the
// engine validate and obtain its formula in one call. JSON decoding skips these checks, so a
// decoded configuration may hold values that validation later refuses. This array is kept by hand
// and needs an entry for each new kind.
constexpr ChartStudyKind kAllStudyKinds[] = {
    ChartStudyKind::sma,        ChartStudyKind::ema,           ChartStudyKind::vwap,
    ChartStudyKind::bollinger,  ChartStudyKind::rsi,           ChartStudyKind::macd,
    ChartStudyKind::atr,        ChartStudyKind::stochastic,    ChartStudyKind::adx,
    ChartStudyKind::ichimoku,   ChartStudyKind::obv,           ChartStudyKind::volumeProfile,
    ChartStudyKind::pivots,     ChartStudyKind::relativeReturn, ChartStudyKind::beta,
    ChartStudyKind::correlation, ChartStudyKind::drawdown,     ChartStudyKind::custom};

// The bounds apply whether or not the kind uses the parameter: an SMA with secondary 1 is refused.
// The study code leans on them, using period and secondary as window lengths and shifts without
// checking them again.
bool studyParametersInBounds(const ChartStudyConfig &config) {
  // The limits are inclusive: a period of 2 or 500 passes, 1 or 501 fails. Smoothing stops at 100.
  const bool lengths = config.period >= 2 && config.period <= 500 && config.secondary >= 2 &&
                       config.secondary <= 500 && config.smoothing >= 2 && config.smoothing <= 100;
  // Written so that a NaN multiplier fails too.
  const bool width = config.multiplier <= 10 && config.multiplier >= 0.1 && std::isfinite(config.multiplier);
  return config.version == 1 && lengths && width;
}

} // namespace

std::string_view title(ChartStudyKind kind) {
  switch (kind) {
  case ChartStudyKind::sma:
    return "SMA";
  case ChartStudyKind::ema:
    return "EMA";
  case ChartStudyKind::vwap:
    return "VWAP (daily session / cumulative intraday)";
  case ChartStudyKind::bollinger:
    return "Bollinger bands";
  case ChartStudyKind::rsi:
    return "RSI";
  case ChartStudyKind::macd:
    return "MACD / signal / histogram";
  case ChartStudyKind::atr:
    return "ATR";
  case ChartStudyKind::stochastic:
    return "Stochastic %K / %D";
  case ChartStudyKind::adx:
    return "ADX / +DI / \u2212DI";
  case ChartStudyKind::ichimoku:
    return "Ichimoku (observed spans)";
  case ChartStudyKind::obv:
    return "OBV";
  case ChartStudyKind::volumeProfile:
    return "Volume profile (OHLC approximation)";
  case ChartStudyKind::pivots:
    return "Previous-bar pivots";
  case ChartStudyKind::relativeReturn:
    return "Relative return vs benchmark";
  case ChartStudyKind::beta:
    return "Rolling beta vs benchmark";
  case ChartStudyKind::correlation:
    return "Rolling correlation vs benchmark";
  case ChartStudyKind::drawdown:
    return "Drawdown from observed peak";
  case ChartStudyKind::custom:
    return "Custom formula";
  }
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a new kind without a title. A value outside the enum ends here with an empty title.
  return {};
}

// ChartStudyFrame::emit copies this answer into the series it creates, so a change here moves the
// study to another pane.
bool isOverlay(ChartStudyKind kind) {
  switch (kind) {
  case ChartStudyKind::sma:
  case ChartStudyKind::ema:
  case ChartStudyKind::vwap:
  case ChartStudyKind::bollinger:
  case ChartStudyKind::ichimoku:
  case ChartStudyKind::pivots:
    return true;
  case ChartStudyKind::rsi:
  case ChartStudyKind::macd:
  case ChartStudyKind::atr:
  case ChartStudyKind::stochastic:
  case ChartStudyKind::adx:
  case ChartStudyKind::obv:
  case ChartStudyKind::volumeProfile:
  case ChartStudyKind::relativeReturn:
  case ChartStudyKind::beta:
  case ChartStudyKind::correlation:
  case ChartStudyKind::drawdown:
  case ChartStudyKind::custom:
    return false;
  }
  return false;
}

std::span<const ChartStudyKind> allChartStudyKinds() { return kAllStudyKinds; }

// Yields a script for a custom study and nothing for a built-in kind, whose formula text is
// ignored, even when it is over the size limit.
std::optional<NativeStrategyScript> validatedStudyFormula(const ChartStudyConfig &config) {
  if (!studyParametersInBounds(config))
    throw NativeStrategyError::invalid(std::string(kInvalidStudyParametersMessage));
  if (config.kind != ChartStudyKind::custom)
    return std::nullopt;
  // size() counts bytes, not characters: with letters that take two bytes in UTF-8, the limit is
  // reached after 2048 of them. Exactly 4096 bytes still pass.
  if (config.formula.size() > kStudyFormulaByteLimit)
    throw NativeStrategyError::invalid(std::string(kStudyFormulaTooLongMessage));
  // The formula is parsed against the input names the engine supplies, so what a formula may refer
  // to is decided there.
  return NativeStrategyScript(config.formula, ChartStudyEngine::formulaInputs());
}

// The parsed script is dropped; returning without an exception is the whole answer.
void ChartStudyConfig::validate() const { validatedStudyFormula(*this); }

Json toJson(const ChartStudyConfig &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("version", value.version)
      .field("kind", value.kind)
      .field("period", value.period)
      .field("secondary", value.secondary)
      .field("smoothing", value.smoothing)
      .field("multiplier", value.multiplier)
      .field("formula", value.formula)
      .field("favorite", value.favorite)
      .field("enabled", value.enabled)
      .done();
}

void fromJson(const JsonReader &reader, ChartStudyConfig &out) {
  // Decoding into a local and moving it last keeps out intact if a read throws. The struct's
  // defaults do not stand in for absent keys, because each field is read as required.
  ChartStudyConfig config;
  config.id = reader.required<std::string>("id");
  config.version = reader.required<int>("version");
  config.kind = reader.required<ChartStudyKind>("kind");
  config.period = reader.required<int>("period");
  config.secondary = reader.required<int>("secondary");
  config.smoothing = reader.required<int>("smoothing");
  config.multiplier = reader.required<double>("multiplier");
  config.formula = reader.required<std::string>("formula");
  config.favorite = reader.required<bool>("favorite");
  config.enabled = reader.required<bool>("enabled");
  out = std::move(config);
}

} // namespace lv
