// JSON form of the provider-key status.
#include "core/research/AppSecretsStatus.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const AppSecretsStatus &value) {
  return JsonObjectWriter()
      .field("openAIAPIKeyPresent", value.openAIAPIKeyPresent)
      .field("financialDatasetsAPIKeyPresent", value.financialDatasetsAPIKeyPresent)
      .field("whaleAlertAPIKeyPresent", value.whaleAlertAPIKeyPresent)
      .field("infuraAPIKeyPresent", value.infuraAPIKeyPresent)
      .field("fredAPIKeyPresent", value.fredAPIKeyPresent)
      .field("openAIAPIKeyValidated", value.openAIAPIKeyValidated)
      .field("financialDatasetsAPIKeyValidated", value.financialDatasetsAPIKeyValidated)
      .field("whaleAlertAPIKeyValidated", value.whaleAlertAPIKeyValidated)
      .field("infuraAPIKeyValidated", value.infuraAPIKeyValidated)
      .field("fredAPIKeyValidated", value.fredAPIKeyValidated)
      .field("validationMessages", value.validationMessages)
      .done();
}

void fromJson(const JsonReader &reader, AppSecretsStatus &out) {
  out.openAIAPIKeyPresent = reader.required<bool>("openAIAPIKeyPresent");
  out.financialDatasetsAPIKeyPresent = reader.required<bool>("financialDatasetsAPIKeyPresent");
  out.whaleAlertAPIKeyPresent = reader.required<bool>("whaleAlertAPIKeyPresent");
  out.infuraAPIKeyPresent = reader.required<bool>("infuraAPIKeyPresent");
  out.fredAPIKeyPresent = reader.required<bool>("fredAPIKeyPresent");
  out.openAIAPIKeyValidated = reader.required<bool>("openAIAPIKeyValidated");
  out.financialDatasetsAPIKeyValidated = reader.required<bool>("financialDatasetsAPIKeyValidated");
  out.whaleAlertAPIKeyValidated = reader.required<bool>("whaleAlertAPIKeyValidated");
  out.infuraAPIKeyValidated = reader.required<bool>("infuraAPIKeyValidated");
  out.fredAPIKeyValidated = reader.required<bool>("fredAPIKeyValidated");
  out.validationMessages = reader.required<std::map<std::string, std::string>>("validationMessages");
}

} // namespace lv
