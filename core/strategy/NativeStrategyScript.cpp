// Statement splitting, name resolution, evaluation entry points and validation of strategy scripts.
#include "core/strategy/NativeStrategyScript.hpp"

#include "core/strategy/NativeStrategyError.hpp"
#include "core/strategy/StrategyScriptCompiler.hpp"
#include "core/strategy/StrategyScriptParser.hpp"
#include "core/foundation/Text.hpp"
#include "core/strategy/StrategyText.hpp"

#include <array>
#include <cassert>

namespace lv {
namespace {

bool isAssignmentName(std::string_view name) {
  const auto nameStart = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (name.empty() || !nameStart(name.front()))
    return false;
  for (const char c : name)
    if (!nameStart(c) && !(c >= '0' && c <= '9'))
      return false;
  return true;
}

// Line ends of other systems become line feeds, so a script saved with CR LF or CR still
// splits into its lines; then ";" separates statements like a line end.
std::string unifiedLineEnds(std::string_view script) {
  std::string text;
  text.reserve(script.size());
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (c == '\r') {
      if (i + 1 < script.size() && script[i + 1] == '\n')
        ++i;
      text.push_back('\n');
    } else if (c == ';') {
      text.push_back('\n');
    } else {
      text.push_back(c);
    }
  }
  return text;
}

std::vector<std::string> keptLines(std::string_view script) {
  const std::string text = unifiedLineEnds(script);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string_view line = trimmedSpacesAndTabs(std::string_view(text).substr(start, end - start));
    if (!line.empty() && line.front() != '#')
      lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string> &parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0)
      text += separator;
    text += parts[i];
  }
  return text;
}

} // namespace

NativeStrategyScript::NativeStrategyScript(std::string_view script) : NativeStrategyScript(script, knownInputs()) {}

NativeStrategyScript::NativeStrategyScript(std::string_view script, const StrategyInputSet &allowedInputs) {
  const std::vector<std::string> lines = keptLines(script);
  if (lines.empty())
    throw NativeStrategyError::invalid("script is empty");
  normalized_ = joined(lines, "\n");

  StrategyInputSet statementNames;
  for (const std::string &line : lines) {
    std::string_view body = line;
    if (body.starts_with("signal "))
      body.remove_prefix(7);
    else if (body.starts_with("let "))
      body.remove_prefix(4);

    const std::size_t equals = body.find('=');
    if (equals == std::string_view::npos || equals + 1 == body.size() || body[equals + 1] == '=')
      throw NativeStrategyError::unsupported("only named assignments are supported");
    const std::string name(trimmedSpacesAndTabs(body.substr(0, equals)));
    if (!isAssignmentName(name))
      throw NativeStrategyError::invalid("invalid assignment name " + name);
    if (allowedInputs.contains(name) || statementNames.contains(name))
      throw NativeStrategyError::invalid("duplicate or reserved name " + name);

    Expression expression = parseStrategyExpression(body.substr(equals + 1));
    const std::set<std::string> names = expression.variables();
    std::vector<std::string> unknown;
    for (const std::string &variable : names)
      if (!allowedInputs.contains(variable) && !statementNames.contains(variable))
        unknown.push_back(variable);
    if (!unknown.empty())
      throw NativeStrategyError::invalid("unknown variable " + joined(unknown, ", "));

    for (const std::string &variable : names)
      if (allowedInputs.contains(variable))
        requiredInputs_.insert(variable);
    statementNames.insert(name);
    statements_.push_back({name, std::move(expression)});
  }
  if (statements_.back().name != "score")
    throw NativeStrategyError::invalid("finish with score = ...");
  program_ = compileScriptProgram(statements_, requiredInputs_);
}

std::optional<std::size_t> NativeStrategyScript::inputSlot(std::string_view name) const {
  const auto it = requiredInputs_.find(name);
  if (it == requiredInputs_.end())
    return std::nullopt;
  return static_cast<std::size_t>(std::distance(requiredInputs_.begin(), it));
}

double NativeStrategyScript::score(std::span<double> frame) const {
  assert(frame.size() == program_.frameTemplate.size() && "frame must come from makeFrame()");
  return program_.run(frame.data());
}

double NativeStrategyScript::score(const StrategyInputs &inputs) const {
  // Small scripts run in a stack buffer, so scoring allocates nothing.
  std::array<double, 256> local;
  std::vector<double> large;
  const std::vector<double> &initial = program_.frameTemplate;
  double *frame = local.data();
  if (initial.size() > local.size()) {
    large = initial;
    frame = large.data();
  } else {
    std::copy(initial.begin(), initial.end(), frame);
  }
  std::size_t slot = 0;
  for (const std::string &name : program_.inputNames) {
    const auto it = inputs.find(name);
    frame[slot++] = it == inputs.end() ? missingScriptInput() : it->second;
  }
  return program_.run(frame);
}

StrategyValidation NativeStrategyScript::validate(std::string_view script) {
  static const std::string kPreviewUnavailable = "Preview score unavailable without observed recommendation inputs.";
  static const std::string kBacktestUnavailable =
      "Backtest unavailable: this script needs historical research signals absent from market candles.";
  StrategyValidation failed;
  failed.isValid = false;
  failed.normalizedScript = std::string(script);
  failed.previewScore = 0;
  try {
    const NativeStrategyScript parsed(script);
    StrategyValidation result;
    result.isValid = true;
    result.normalizedScript = parsed.normalized();
    if (parsed.requiredInputs().empty()) {
      result.previewScore = parsed.score(StrategyInputs{});
    } else {
      result.previewScore = 0;
      result.warnings.push_back(kPreviewUnavailable);
    }
    for (const std::string &name : parsed.requiredInputs()) {
      if (!historicalInputs().contains(name)) {
        result.warnings.push_back(kBacktestUnavailable);
        break;
      }
    }
    return result;
  } catch (const NativeStrategyError &error) {
    failed.errors.push_back(error.what());
    return failed;
  }
}

const StrategyInputSet &NativeStrategyScript::historicalInputs() {
  static const StrategyInputSet inputs{"price_change_24h", "volatility_30d"};
  return inputs;
}

const StrategyInputSet &NativeStrategyScript::knownInputs() {
  static const StrategyInputSet inputs = [] {
    StrategyInputSet names = historicalInputs();
    for (const char *name : {"confidence",
                             "quantity",
                             "score_delta",
                             "is_crypto",
                             "is_bullish",
                             "is_bearish",
                             "whale_tx_count_24h",
                             "net_exchange_flow",
                             "whale_sentiment_score",
                             "largest_whale_tx_usd",
                             "insider_buy_count_90d",
                             "insider_net_value_90d",
                             "insider_activity_score",
                             "volume_anomaly_score",
                             "volume_vs_avg_ratio",
                             "volume_forecast_score",
                             "volume_forecast_confidence",
                             "recent_volume_ratio",
                             "prediction_market_probability",
                             "prediction_market_bullish",
                             "prediction_market_bearish",
                             "scenario_sentiment",
                             "scenario_consensus",
                             "scenario_volatility_estimate"})
      names.insert(name);
    return names;
  }();
  return inputs;
}

} // namespace lv
