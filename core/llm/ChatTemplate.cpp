// A model's published chat template: parsed once, rendered per conversation.
#include "core/llm/ChatTemplate.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/llm/JinjaInterpreter.hpp"

#include <ctime>

namespace lv {

namespace {

// Expands the strftime directives in `format` for the date in the machine's local time zone. The
// text and its terminator must fit 256 bytes: strftime returns 0 when they do not, and the result
// is then empty.
std::string formatLocalTime(Date date, const std::string &format) {
  // Rounds down rather than toward zero, so a time before 1970 keeps its own second: -0.5 becomes
  // -1, not 0.
  const auto seconds = static_cast<std::time_t>(std::floor(unixSeconds(date)));
  std::tm parts{};
  localtime_r(&seconds, &parts);
  char buffer[256];
  const std::size_t length = std::strftime(buffer, sizeof buffer, format.c_str(), &parts);
  return std::string(buffer, length);
}

} // namespace

ChatTemplate::ChatTemplate(std::string_view source)
    : body_(std::make_shared<const jinja::Body>(jinja::parseTemplate(jinja::lexTemplate(source)))) {}

std::string ChatTemplate::render(const nlohmann::ordered_json &variables, const WallClock &clock, const CancelToken *cancel) const {
  return renderValue(jinja::Value::fromJson(variables), clock, cancel);
}

std::string ChatTemplate::render(const Json &variables, const WallClock &clock, const CancelToken *cancel) const {
  return renderValue(jinja::Value::fromJson(variables), clock, cancel);
}

std::string ChatTemplate::renderValue(const jinja::Value &variables, const WallClock &clock, const CancelToken *cancel) const {
  using jinja::Value;
  jinja::Object scope;
  scope.emplace_back("raise_exception", Value::function([](jinja::Arguments &args) -> Value {
                       throw jinja::TemplateError(args.get(0, "message").str());
                     }));
  // Read once and captured by value, so several strftime_now calls in one render print the same
  // moment.
  const Date now = clock.now();
  scope.emplace_back("strftime_now", Value::function([now](jinja::Arguments &args) {
                       const std::string format = args.get(0, "format").str();
                       jinja::RenderBudget::spendScanned(format.size());
                       return Value::string(formatLocalTime(now, format));
                     }));
  // Variables go in after the two globals; anything but an object adds no names, and the template
  // then sees the globals alone.
  if (variables.kind() == Value::Kind::object)
    for (const auto &[key, value] : variables.asObject())
      scope.emplace_back(key, value);
  return jinja::renderTemplate(*body_, scope, cancel);
}

} // namespace lv
