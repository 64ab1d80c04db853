// The health answer and the provider-key status: strict keys and round trips.
#include "core/research/AppSecretsStatus.hpp"
#include "core/research/HealthResponse.hpp"

#include "tests/support/RecordShapeHarness.hpp"

namespace lv {
namespace {

constexpr const char *kSecrets = R"({"openAIAPIKeyPresent":true,"financialDatasetsAPIKeyPresent":false,
  "whaleAlertAPIKeyPresent":false,"infuraAPIKeyPresent":true,"fredAPIKeyPresent":true,
  "openAIAPIKeyValidated":true,"financialDatasetsAPIKeyValidated":false,"whaleAlertAPIKeyValidated":false,
  "infuraAPIKeyValidated":false,"fredAPIKeyValidated":true,"validationMessages":{"openai":"ok","fred":"ok"}})";

TEST(HealthResponse, Keys) {
  test::checkRecordShape<HealthResponse>({
      .sample = parseJson(R"({"status":"ok","lightpanda":"not used","researchBackend":"native","llmRuntime":"native-pipeline",
                    "runsCount":0,"watchlistsCount":2})"),
      .required = {"status", "lightpanda", "researchBackend", "llmRuntime", "runsCount", "watchlistsCount"},
      .wrongValues = {{"count as text", "/watchlistsCount", "\"2\"", "expected integer at watchlistsCount"}},
  });
}

TEST(AppSecretsStatus, Keys) {
  test::checkRecordShape<AppSecretsStatus>({
      .sample = parseJson(kSecrets),
      .required = {"openAIAPIKeyPresent", "financialDatasetsAPIKeyPresent", "whaleAlertAPIKeyPresent",
                   "infuraAPIKeyPresent", "fredAPIKeyPresent", "openAIAPIKeyValidated",
                   "financialDatasetsAPIKeyValidated", "whaleAlertAPIKeyValidated", "infuraAPIKeyValidated",
                   "fredAPIKeyValidated", "validationMessages"},
      .wrongValues = {{"flag as number", "/fredAPIKeyPresent", "1", "expected boolean at fredAPIKeyPresent"},
                      {"message not text", "/validationMessages/fred", "false",
                       "expected string at validationMessages.fred"}},
  });
  test::expectIdentity<AppSecretsStatus>(parseJson(kSecrets));
  const auto empty = test::withPointer(parseJson(kSecrets), "/validationMessages", Json::object());
  EXPECT_TRUE(JsonReader(empty).as<AppSecretsStatus>().validationMessages.empty());
  // Member order in the text does not matter.
  const auto reordered = test::withPointer(parseJson(kSecrets), "/validationMessages",
                                              parseJson(R"({"fred":"ok","openai":"ok"})"));
  EXPECT_EQ(JsonReader(reordered).as<AppSecretsStatus>(), decodeJsonText<AppSecretsStatus>(kSecrets));
}

} // namespace
} // namespace lv
