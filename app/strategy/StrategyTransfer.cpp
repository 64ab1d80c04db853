// Maps strategy transfer outcomes onto status lines and toasts, and reads and writes the clipboard.
#include "app/strategy/StrategyTransfer.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/Text.hpp"
#include "core/strategy/StrategyPackageImport.hpp"
#include "core/strategy/StrategyPresetRecords.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include <stdexcept>

namespace lv {

// Turns an import or export into a plain value made of text, status line and toast, which the
// caller then applies; only the clipboard functions reach outside. An import is classified first
// and its kind picks the effect, with a script present just for a raw script or a package. An
// export is built, written as text and decoded again before that text is released. The clipboard
// functions need a running QGuiApplication.
StrategyImportEffect strategyImportEffect(std::string_view text) {
  StrategyImportOutcome outcome = classifyStrategyImport(text);
  switch (outcome.kind) {
  case StrategyImportKind::empty:
    return {std::nullopt, std::nullopt, StrategyTransferToast{ToastType::warning, "Strategy import payload is empty."}};
  case StrategyImportKind::tooLarge:
    return {std::nullopt, std::nullopt, StrategyTransferToast{ToastType::error, ImportTooLargeError().what()}};
  case StrategyImportKind::rawScript:
    return {std::move(outcome.script), "Imported raw strategy script",
            StrategyTransferToast{ToastType::info, "Imported as raw script"}};
  // A package needs no toast, as its name appears in the status line; a raw script sets both so
  // the user can tell which way the text was read.
  case StrategyImportKind::package:
    return {std::move(outcome.script), "Imported strategy package: " + outcome.name, std::nullopt};
  case StrategyImportKind::malformed:
    return {std::nullopt, std::nullopt,
            StrategyTransferToast{ToastType::error, "Strategy package is malformed JSON \u2014 open script left unchanged."}};
  }
  // Reached only if the kind holds a value outside the cases above; the empty effect then changes
  // nothing and shows nothing.
  return {};
}

StrategyExportEffect strategyExportEffect(std::string_view name, std::string_view description,
                                          std::string_view script) {
  // Built before the try block so that a failed round trip and a thrown exception can both return
  // the same toast.
  const StrategyTransferToast failure{ToastType::error, "Unable to export strategy package."};
  try {
    const StrategyExchangePayload payload = strategyExportPayload(name, description, script);
    std::string text = strategyPackageText(payload);
    // Bytes that are not UTF-8 would come back altered; a package must restore the script exactly.
    if (decodeStrategyPackage(text) != payload)
      return {std::nullopt, std::nullopt, failure};
    return {std::move(text), "Strategy package copied to clipboard", std::nullopt};
  } catch (const std::exception &) {
    return {std::nullopt, std::nullopt, failure};
  }
}

StrategyTransferToast emptyStrategyClipboardToast() {
  return {ToastType::warning, "Clipboard does not contain a strategy package."};
}

void copyStrategyPackageToClipboard(const std::string &text) {
  QClipboard *clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(QString::fromStdString(text));
}

std::optional<std::string> strategyClipboardText() {
  const QString text = QGuiApplication::clipboard()->text();
  std::string bytes = text.toStdString();
  // Trimming only decides whether the text is blank. The returned bytes keep their surrounding
  // white space, and a clipboard without text reads as an empty string, so it ends here too.
  if (trimmed(bytes).empty())
    return std::nullopt;
  return bytes;
}

} // namespace lv
