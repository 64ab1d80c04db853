// Whether each provider key is stored and validated, as run diagnostics and settings report it.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <map>
#include <string>

namespace lv {

struct AppSecretsStatus {
  bool openAIAPIKeyPresent = false;
  bool financialDatasetsAPIKeyPresent = false;
  bool whaleAlertAPIKeyPresent = false;
  bool infuraAPIKeyPresent = false;
  bool fredAPIKeyPresent = false;
  bool openAIAPIKeyValidated = false;
  bool financialDatasetsAPIKeyValidated = false;
  bool whaleAlertAPIKeyValidated = false;
  bool infuraAPIKeyValidated = false;
  bool fredAPIKeyValidated = false;
  std::map<std::string, std::string> validationMessages;

  bool operator==(const AppSecretsStatus &) const = default;
};

// Strict: all eleven keys required, messages a JSON object of strings.
Json toJson(const AppSecretsStatus &value);
void fromJson(const JsonReader &reader, AppSecretsStatus &out);

} // namespace lv
