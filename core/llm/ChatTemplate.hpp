// A model's published chat template: parsed once, rendered per conversation.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class CancelToken;
class WallClock;

namespace jinja {
struct Node;
class Value;
}

class ChatTemplate {
public:
  // Parses the template; throws jinja::TemplateError on a syntax error, or naming the statement,
  // filter, test, method or function it uses that the interpreter does not support.
  explicit ChatTemplate(std::string_view source);

  // Renders with `variables` (a JSON object: messages, add_generation_prompt, bos_token, ...) plus the
  // globals raise_exception(message) and strftime_now(format), which reads `clock` in local time.
  // Throws jinja::TemplateError; a raise_exception call's what() is its message unchanged. A render
  // is bounded in steps and memory (jinja::RenderBudget), and throws GenerationCancelled soon after
  // `cancel` fires. The ordered form keeps the caller's key order in every mapping, as the reference
  // engine does.
  std::string render(const nlohmann::ordered_json &variables, const WallClock &clock, const CancelToken *cancel = nullptr) const;
  std::string render(const Json &variables, const WallClock &clock, const CancelToken *cancel = nullptr) const;

private:
  std::string renderValue(const jinja::Value &variables, const WallClock &clock, const CancelToken *cancel) const;
  std::shared_ptr<const std::vector<jinja::Node>> body_;
};

} // namespace lv
