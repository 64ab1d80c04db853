// Forward declarations of the JSON kit, for headers that only name JSON in signatures.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace lv {

using Json = nlohmann::json;
class JsonReader;

} // namespace lv
