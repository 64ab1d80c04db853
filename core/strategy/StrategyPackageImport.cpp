// Classifies strategy transfer text by its first character and the package decoder.
#include "core/strategy/StrategyPackageImport.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"
#include "core/strategy/StrategyPresetRecords.hpp"

namespace lv {

StrategyImportOutcome classifyStrategyImport(std::string_view text) {
  if (text.size() > kImportByteLimit)
    return {StrategyImportKind::tooLarge, {}, {}};
  std::string body = trimmed(text);
  if (body.empty())
    return {StrategyImportKind::empty, {}, {}};
  if (body.front() != '{')
    return {StrategyImportKind::rawScript, std::move(body), {}};
  try {
    StrategyExchangePayload payload = decodeStrategyPackage(body);
    return {StrategyImportKind::package, std::move(payload.script), std::move(payload.name)};
  } catch (const JsonSyntaxError &) {
    return {StrategyImportKind::malformed, {}, {}};
  } catch (const JsonDecodeError &) {
    // A missing or mistyped key reads the same to the user as broken JSON.
    return {StrategyImportKind::malformed, {}, {}};
  }
}

} // namespace lv
