// The coordinator's exports: fetch the record, encode it, hand the bytes to the one save step.
#include "app/core/AppCoordinatorExport.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/DesktopSeams.hpp"
#include "core/export/NativeExportService.hpp"
#include "core/foundation/Files.hpp"
#include "core/research/NativeResearchService.hpp"
#include "core/research/ResearchRunRecords.hpp"

#include <QApplication>
#include <QPointer>
#include <QString>

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

namespace lv {

namespace {

using RunEncoder = std::string (*)(const RunDetail &);

// A captureless wrapper with exactly the signature RunEncoder asks for, so the audit export can
// pass the JSON encoder as a plain function pointer.
std::string encodeRunAudit(const RunDetail &run) { return NativeExportService::json(run); }

// One run export: lookup and encoding share the operation's failure prefix.
Async<void> exportRunDocument(AppCoordinator &coordinator, std::string runID, RunEncoder encode,
                              std::string failurePrefix, std::string suggestedName, std::string extension) {
  NativeResearchService &service = coordinator.nativeResearchService;
  // The run ID is copied into the closure, so the background read depends on no local of this
  // coroutine; the service is held by reference and has to outlive the read.
  const auto readRun = [&service, runID] { return service.detail(runID); };
  std::string bytes;
  try {
    const RunDetail run = co_await coordinator.tasks().background(readRun);
    // Encoding runs after the await but inside the same try, so an encoder that throws ends in the
    // same prefixed toast as a failed lookup, and the save step is not reached.
    bytes = encode(run);
  } catch (const std::exception &error) {
    coordinator.showToast(failurePrefix + error.what(), ToastType::error);
    co_return;
  }
  saveDataFile(coordinator, std::move(bytes), std::move(suggestedName), std::move(extension));
}

} // namespace

std::string plainFileNamePart(std::string_view text) {
  std::string out(text);
  for (char &c : out) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would compare as -61, fall
    // below 0x20 and be replaced. As unsigned it is 195 and stays, so "é/1" becomes "é_1".
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || byte < 0x20 || byte == 0x7f)
      c = '_';
  }
  return out;
}

Async<void> exportRunToCSV(AppCoordinator &coordinator, std::string runID) {
  // Built before the call below moves runID away. Only the file name uses the cleaned ID; the
  // lookup gets the original.
  const std::string name = "run_" + plainFileNamePart(runID) + ".csv";
  co_await exportRunDocument(coordinator, std::move(runID), &NativeExportService::runCSV, "Export failed: ", name,
                             "csv");
}

Async<void> exportRunMemoMarkdown(AppCoordinator &coordinator, std::string runID) {
  const std::string name = "run_" + plainFileNamePart(runID) + "_memo.md";
  co_await exportRunDocument(coordinator, std::move(runID), &NativeExportService::memo, "Memo export failed: ", name,
                             "md");
}

Async<void> exportRunAuditBundle(AppCoordinator &coordinator, std::string runID) {
  const std::string name = "run_" + plainFileNamePart(runID) + "_audit.json";
  co_await exportRunDocument(coordinator, std::move(runID), &encodeRunAudit, "Audit bundle export failed: ", name,
                             "json");
}

Async<void> exportRunDiagnostics(AppCoordinator &coordinator, std::string runID) {
  const std::string name = "diagnostics_" + plainFileNamePart(runID) + ".json";
  co_await exportRunDocument(coordinator, std::move(runID), &NativeExportService::diagnostics,
                             "Diagnostics export failed: ", name, "json");
}

// Encodes what the store holds at the call, with no background step; the co_return is what makes
// this body a coroutine.
Async<void> exportPortfolioToCSV(AppCoordinator &coordinator) {
  saveDataFile(coordinator, NativeExportService::portfolioCSV(coordinator.portfolioStore.portfolio()),
               "paper-portfolio.csv", "csv");
  co_return;
}

void saveDataFile(AppCoordinator &coordinator, std::string bytes, std::string suggestedName, std::string extension) {
  // The dialog may answer after the coordinator is destroyed; QPointer then reads as null, which
  // both toasts test first.
  QPointer<AppCoordinator> weakCoordinator(&coordinator);
  // Shared ownership keeps the bytes alive until the callback is gone, and copying the callback
  // does not copy the document.
  auto held = std::make_shared<const std::string>(std::move(bytes));
  auto done = [weakCoordinator, held](std::optional<QString> chosen) {
    // No value and an empty path both count as a cancelled panel.
    if (!chosen || chosen->isEmpty())
      return;
    const std::filesystem::path path(chosen->toStdString());
    try {
      writeFileAtomically(path, *held);
    } catch (const std::exception &error) {
      if (weakCoordinator)
        weakCoordinator->showToast(std::string("Save failed: ") + error.what(), ToastType::error);
      return;
    }
    if (weakCoordinator)
      weakCoordinator->showToast("Exported to " + path.filename().string(), ToastType::success,
                                 path.filename().string());
  };
  fileDialogsOf(coordinator.dependencies())
      .openSaveFile(QApplication::activeWindow(), QString::fromStdString(suggestedName),
                    QString::fromStdString(extension), std::move(done));
}

} // namespace lv
