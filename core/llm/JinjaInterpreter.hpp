// Runs a parsed chat template over its variables and returns the rendered text.
#pragma once

#include "core/llm/JinjaParser.hpp"
#include "core/llm/JinjaValue.hpp"

#include <string>

namespace lv::jinja {

// Renders with Jinja's scoping: a for loop has its own scope, if does not, namespaces are shared.
// `variables` holds the data and any global functions. Undefined names are falsy and print as "";
// an attribute of an undefined value throws TemplateError, as does any other runtime fault and a
// render past its RenderBudget of kMaxRenderSteps and kMaxRenderMemoryBytes. Throws
// GenerationCancelled soon after `cancel` fires.
std::string renderTemplate(const Body &body, const Object &variables, const CancelToken *cancel = nullptr);

} // namespace lv::jinja
