// Runs a parsed chat template over its variables and returns the rendered text.
#pragma once

#include "core/llm/JinjaParser.hpp"
#include "core/llm/JinjaValue.hpp"

#include <string>

namespace lv::jinja {

// Renders with Jinja's scoping: a for loop has its own scope, if does not, namespaces are shared.
// `variables` holds the data and any global functions. Undefined names are falsy and print as "";
// an attribute of an undefined value throws TemplateError, as does any other runtime fault.
std::string renderTemplate(const Body &body, const Object &variables);

} // namespace lv::jinja
