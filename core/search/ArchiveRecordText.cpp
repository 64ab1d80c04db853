// The text a found record is shown as: pretty-printed JSON in the archive's own layout.
#include "core/search/ArchiveRecordText.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

namespace {

void appendEscaped(std::string &out, const std::string &text) {
  const std::string quoted = Json(text).dump();
  for (const char c : quoted) {
    if (c == '/')
      out += "\\/";
    else
      out += c;
  }
}

void appendIndent(std::string &out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

void appendValue(std::string &out, const Json &value, int depth) {
  if (value.is_object()) {
    if (value.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    bool first = true;
    for (const auto &[key, member] : value.items()) {
      if (!first)
        out += ",\n";
      first = false;
      appendIndent(out, depth + 1);
      appendEscaped(out, key);
      out += " : ";
      appendValue(out, member, depth + 1);
    }
    out += '\n';
    appendIndent(out, depth);
    out += '}';
    return;
  }
  if (value.is_array()) {
    if (value.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    bool first = true;
    for (const Json &element : value) {
      if (!first)
        out += ",\n";
      first = false;
      appendIndent(out, depth + 1);
      appendValue(out, element, depth + 1);
    }
    out += '\n';
    appendIndent(out, depth);
    out += ']';
    return;
  }
  if (value.is_string()) {
    appendEscaped(out, value.get_ref<const std::string &>());
    return;
  }
  out += value.dump();
}

} // namespace

std::string prettyArchiveJson(std::string_view json) {
  const Json document = parseJson(json);
  std::string out;
  out.reserve(json.size() + json.size() / 4);
  appendValue(out, document, 0);
  return out;
}

std::string prettyArchiveValue(const Json &value) {
  // The checks writeJsonCompact makes, so a value it refuses is refused here too.
  requireFiniteNumbers(value);
  std::string out;
  try {
    appendValue(out, value, 0);
  } catch (const nlohmann::json::exception &) {
    throw JsonEncodeError(std::string(kNotUtf8EncodeMessage));
  }
  return out;
}

} // namespace lv
